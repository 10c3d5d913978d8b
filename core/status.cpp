// The status object and the table of error texts. The texts are written here in readable
// letters; this file is compiled with the execution character set CP1251, so the strings
// are stored as code page 1251 bytes.
#include "core/status.h"

#include "core/numtext.h"

namespace {

// Keeps the outcome of an object's last operation as a code and a detail, and turns it into a
// Russian message. SetStatus and TakeStatus store the pair, and StatusText reads it later, getting
// the wording from ErrorMessageText and adding the detail. ErrorMessageText needs no object: it
// searches a constant table of code and text pairs and builds a numbered message for a code that
// isn't there.
struct ErrorText {
  int32_t code;
  const char* text;
};

// Each ErrorCode has a row here; positive run-time library numbers have none and get the numbered
// message. The search goes row by row, so the order of rows doesn't matter as long as no code
// appears twice.
const ErrorText errorTexts[] = {
    {ErrNone, "Ошибок нет"},
    {ErrProgrammer, "Ошибка программиста"},
    {ErrNoMemory, "Недостаточно оперативной памяти"},
    {ErrAlreadyDone, "Запрошенное действие уже было сделано ранее"},
    {ErrFileOpen, "Ошибка при открытии файла"},
    {ErrFileCreate, "Ошибка при создании файла"},
    {ErrFileRead, "Ошибка при чтении файла"},
    {ErrFileWrite, "Ошибка при записи в файл"},
    {ErrEndOfFile, "Достигнут конец файла"},
    {ErrFileClose, "Ошибка при закрытии файла"},
    {ErrDllLoad, "Ошибка при загрузке DLL"},
    {ErrProcNotFound, "Процедура не найдена"},
    {ErrUserAbort, "Процесс прерван пользователем"},
    {ErrBadActionIndex, "Указан неверный индекс (код) действия"},
    {ErrBadIndex, "Неверный индекс"},
    {ErrBadStructure, "Неверная структура данных"},
    {ErrRecordNotFound, "Запись не найдена"},
    {ErrRecordDeleted, "Запись удалена"},
    {ErrDuplicateKey, "Запись с указанным ключевым значением уже существует"},
    {ErrNotSupported, "Запрошенная операция не поддерживается"},
    {ErrNoSession, "Сеанс работы не открыт"},
    {ErrCounterOverflow, "Переполнение нумератора"},
    {ErrCounterMissing, "Указанный нумератор отсутствует"},
    {ErrCounterChanged, "Значение нумератора уже изменено другим процессом"},
    {ErrRequestFailed, "Запрос не был выполнен"},
    {ErrDiskFull, "Диск переполнен"},
    {ErrBadFileFormat, "Неверный формат файла"},
    {ErrDbDriverInactive, "Драйвер баз данных неактивен"},
    {ErrDbDriver, "Ошибка драйвера баз данных"},
    {ErrBadValue, "Неверное значение"},
    {ErrChangedElsewhere, "Данные были изменены с другой рабочей станции"},
    {ErrAccessDenied, "Нарушение прав доступа"},
    {ErrActionNotAllowed, "Недопустимое действие"},
    {ErrRelatedData, "Наличие связанных данных"},
    {ErrIntegrity, "Нарушена целостность данных"},
    {ErrNotReentrant, "Запрошенная операция (действие) нереентарабильна"},
    {ErrDeviceNoResponse, "Внешнее устройство не отвечает"},
    {ErrNetwork, "Ошибка локальной сети"},
    {ErrNestedInFailedTx, "Попытка открыть вложенную транцакцию внутри транзакции, имевшей ошибку"},
    {ErrCloseRolledBackTx, "Попытка закрыть транцакцию, имевшую откаты вложенных транзакций"},
};

// "Error N " for codes without a text of their own.
const char defaultTextStart[] = "Ошибка N ";

}  // namespace

// A new object reports no error, and its empty detail keeps parentheses out of StatusText.
StatusObject::StatusObject() : code(ErrNone), detail(EmptyStr) {}

StatusObject::~StatusObject() = default;

int32_t StatusObject::SetStatus(int32_t newCode, const ShortStr& newDetail) {
  code = newCode;
  // With ErrNone the earlier detail stays stored, and StatusText still shows it if it isn't empty.
  // Returning the code lets a caller store a status and pass it on in one statement.
  if (newCode != ErrNone) detail = newDetail;
  return code;
}

int32_t StatusObject::TakeStatus(const StatusObject& other) {
  // Unlike in SetStatus, the detail is replaced even when the code is 0, so both objects end up
  // with the same pair.
  detail = other.detail;
  code = other.code;
  return code;
}

// Gives both halves of the status in one call: the detail through out, the code as the result.
int32_t StatusObject::CopyDetail(ShortStr& out) const {
  out = detail;
  return code;
}

ShortStr StatusObject::StatusText() const {
  const ShortStr message = ErrorMessageText(code);
  if (StrLength(detail) == 0) return message;
  // ErrFileOpen with the detail "a.txt" gives "Ошибка при открытии файла (a.txt)". The joins cut
  // at 255 characters from the end, so with a very long detail the closing parenthesis is the
  // first to go.
  const ShortStr inParentheses = StrConcatChar(StrConcat(StrFromC(" ("), detail), ')');
  return StrConcat(message, inParentheses);
}

ShortStr ErrorMessageText(int32_t code) {
  for (const ErrorText& entry : errorTexts) {
    // The text is copied into a ShortStr, so the caller's result doesn't refer to the table.
    if (entry.code == code) return StrFromC(entry.text);
  }
  // Reached only when no row matches: code 2 gives "Ошибка N 2".
  return StrConcat(StrFromC(defaultTextStart), IntToStr(code));
}
