// The status of an object that can fail: a code (0: no error, negative: the library's own
// codes below, positive: an error number of the run-time library) and a detail text.
#pragma once

#include <cstdint>

#include "core/shortstr.h"

enum ErrorCode : int32_t {
  ErrNone = 0,
  ErrProgrammer = -256,
  ErrNoMemory = -255,
  ErrAlreadyDone = -254,
  ErrFileOpen = -251,
  ErrFileCreate = -250,
  ErrFileRead = -249,
  ErrFileWrite = -248,
  ErrEndOfFile = -247,
  ErrFileClose = -246,
  ErrDllLoad = -244,
  ErrProcNotFound = -243,
  ErrUserAbort = -242,
  ErrBadActionIndex = -241,
  ErrBadIndex = -240,
  ErrBadStructure = -239,
  ErrRecordNotFound = -226,
  ErrRecordDeleted = -225,
  ErrDuplicateKey = -224,
  ErrNotSupported = -218,
  ErrNoSession = -206,
  ErrCounterOverflow = -205,
  ErrCounterMissing = -204,
  ErrCounterChanged = -203,
  ErrRequestFailed = -202,
  ErrDiskFull = -201,
  ErrBadFileFormat = -200,
  ErrDbDriverInactive = -199,
  ErrDbDriver = -198,
  ErrBadValue = -197,
  ErrChangedElsewhere = -196,
  ErrAccessDenied = -195,
  ErrActionNotAllowed = -194,
  ErrRelatedData = -193,
  ErrIntegrity = -192,
  ErrNotReentrant = -191,
  ErrDeviceNoResponse = -190,
  ErrNetwork = -189,
  ErrNestedInFailedTx = -188,
  ErrCloseRolledBackTx = -187,
};

class StatusObject {
 public:
  StatusObject();
  virtual ~StatusObject();
  StatusObject(const StatusObject&) = delete;
  StatusObject& operator=(const StatusObject&) = delete;

  // Stores code; the detail only when code is not 0. Returns code.
  int32_t SetStatus(int32_t newCode, const ShortStr& newDetail);
  // Copies the other's detail, always, then its code. Returns the code.
  int32_t TakeStatus(const StatusObject& other);
  int32_t Status() const { return code; }
  int32_t CopyDetail(ShortStr& out) const;
  // The Russian text of the code (code page 1251), with the detail in parentheses.
  virtual ShortStr StatusText() const;

  int32_t code;
  ShortStr detail;
};

// The table's text for the code, or "Ошибка N " and the code, in code page 1251.
ShortStr ErrorMessageText(int32_t code);
