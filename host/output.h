// Everything csvpanel prints on standard output goes through one checked writer: the bytes
// are buffered and written with write(), every write is checked, and the first failure is
// kept (later output is dropped) so that the one exit path can report it.
#pragma once

#include <string>
#include <string_view>

class Output {
 public:
  enum class Charset {
    Utf8,    // text is written as the UTF-8 it is
    Locale,  // text is converted to the character set of the locale (LC_CTYPE)
  };
  // Writes to the file descriptor; text in the charset given.
  Output(int fd, Charset charset);
  // Collects everything in text instead (for tests); text in UTF-8.
  explicit Output(std::string& text);
  ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Bytes as they stand: JSON, which is UTF-8 for programs.
  void Raw(std::string_view bytes);
  // Room to append bytes (as Raw takes them) without a copy in between; Filled writes the
  // buffer out once enough has gathered.
  std::string& Room() { return capture_ != nullptr ? *capture_ : buffer_; }
  void Filled() {
    if (capture_ == nullptr && buffer_.size() >= BufferSize) Flush();
  }
  // UTF-8 text for people, in the charset of this output.
  void Text(std::string_view utf8);
  // Writes what is buffered; false when this or an earlier write failed.
  bool Flush();
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }  // errno of the first failure, or 0

 private:
  static constexpr size_t BufferSize = 64 * 1024;
  void WriteOut(const char* bytes, size_t size);

  int fd_ = -1;
  std::string* capture_ = nullptr;
  bool toLocale_ = false;
  std::string buffer_;
  int error_ = 0;
};

// Standard output, made on first use: text in the locale's character set (setlocale must
// have been called before).
Output& StandardOutput();

// Standard input, output and error that the caller left closed get a stand-in that cannot
// be written (or read), so that no file opened later takes their numbers and a write to a
// closed standard output still fails as it should.
void KeepStandardDescriptors();

// The one way out of csvpanel: flushes and closes standard output and checks both. A
// failure turns status into 1 with "csvpanel: write error: ..." on standard error; a pipe
// that its reader closed ends the program quietly, as by SIGPIPE. Returns the exit status.
int FinishOutput(int status);
