#include "host/diagnosis.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "core/shortstr.h"
#include "core/status.h"
#include "host/shortstrbytes.h"
#include "host/text.h"
#include "listing/format.h"
#include "listing/loader.h"

namespace {

// The status text is the Russian message (code page 1251) followed by the detail, which
// is the listing's file name as csvpanel passed it (file-system text, UTF-8).
std::string StatusInUtf8(const StatusObject& status) {
  const std::string message = ShortStrBytes(ErrorMessageText(status.code));
  const std::string text = ShortStrBytes(status.StatusText());
  if (text.compare(0, message.size(), message) != 0) return ToUtf8(Visible(FromCp1251(text)));
  return ToUtf8(Visible(FromCp1251(message))) + ShowUtf8(text.substr(message.size()));
}

// The module opens a listing so that nobody else may read or write it meanwhile (an
// exclusive lock here); a file that can be opened but not so locked is held by another.
bool HeldByAnother(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace

std::string RefusalReason(const std::string& hostName, const std::string& path) {
  // The module's own test of the name, on the name as the module receives it.
  const ShortStr name = StrFromC(hostName.c_str());
  if (!HasListingExtension(name)) return "the module takes only files whose names end in .csv";
  std::unique_ptr<ListingPlugin> listing(new (std::nothrow) ListingPlugin);
  if (!listing) return "not enough memory to find out why";
  if (listing->Load(name)) {
    return "the module refused it, although it reads now (was it locked or changing?)";
  }
  std::string reason = StatusInUtf8(*listing);
  if (listing->code > 0) reason += ": " + std::string(std::strerror(listing->code));
  if (listing->code == EACCES && HeldByAnother(path)) {
    reason += "; the listing is in use by another program";
  }
  return reason;
}
