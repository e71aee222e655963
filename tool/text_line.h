// One line of the tool's output, put together in fixed storage: the
// listing's lines and every message are formatted by hand, with the exact
// bytes of their printf formats, and written out whole. A line longer than
// the storage goes out in pieces as it fills, when a sink is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace tool {

// How a line shows the disk names and file names added to it.
enum class NameForm {
  Bytes,      // the disk's bytes as they are (output redirected to a file or a pipe)
  Printable,  // the bytes, each control byte (0x00-0x1F, 0x7F) as "?" (a Shift_JIS terminal)
  Ascii,      // the bytes, each control byte and each byte 0x80-0xFF as "?" (a terminal of
              // any other character set)
  Decoded,    // decoded from Shift_JIS to UTF-8, each control character (U+0000-001F,
              // U+007F-009F) as "?" (a UTF-8 terminal, or --utf8)
};

// How a line shows a text from outside the disk that a message repeats: a
// path, an argument of the command line, a folder from the environment.
// Such a text is no Shift_JIS of a disk and is never decoded; on a
// terminal, only what would steer it is hidden.
enum class GivenForm {
  Bytes,         // as it is (a stream redirected to a file or a pipe)
  Utf8Terminal,  // each control byte (0x00-0x1F, 0x7F), each byte 0x80-0x9F that is no part of a
                 // well-formed UTF-8 character, and each byte of a C1 control in UTF-8 (C2 80 to
                 // C2 9F) as "?" (a terminal that shows UTF-8)
  ByteTerminal,  // each control byte and each byte 0x80-0xFF as "?" (a terminal of any other
                 // character set)
};

// What a stream in form gets of the text from outside: into shown, byte
// for byte, the text's bytes with each byte that would steer a terminal as
// "?". Only whole characters, as many as room takes; returns the number of
// bytes done, each of text and of shown (all of length when room is
// length).
std::size_t showGivenText(GivenForm form, const char* text, std::size_t length, char* shown, std::size_t room);

class TextLine {
 public:
  // Longer than most lines the tool writes. A path from the command line
  // (up to 131,072 bytes on Linux) or a decoded name can make one longer:
  // with a sink, the line then goes out in pieces; without one, it is cut.
  static constexpr std::size_t kCapacity = 1024;

  // Receives the bytes of a line that has filled its storage, before the
  // line goes on. A piece ends after a byte below 0x40 where the storage
  // holds one, so that no double-byte character of Shift_JIS, nor any
  // character of UTF-8, is split.
  using Sink = void (*)(void* context, const char* bytes, std::size_t length);

  // Starts an empty line whose names are shown in form. Pieces go to sink,
  // if given.
  // Texts from outside are shown in given.
  void start(NameForm form, Sink sink = nullptr, void* context = nullptr, GivenForm given = GivenForm::Bytes) {
    length_ = 0;
    sent_ = 0;
    form_ = form;
    given_ = given;
    sink_ = sink;
    context_ = context;
  }

  TextLine& add(const char* text);
  TextLine& add(const char* bytes, std::size_t length);
  // A text from outside the disk (a path, an argument, a folder of the
  // environment) in the line's GivenForm: on a terminal it cannot steer it.
  TextLine& given(const char* text);
  // A disk or file name from the image, in the line's form: a hostile name
  // cannot steer a terminal, and one that shows UTF-8 shows the characters.
  TextLine& name(const char* name);
  // A name padded with blanks to at least width columns: as "%-11s" when
  // names are bytes; decoded, a character of East Asian Width Wide or
  // Fullwidth counts two.
  TextLine& paddedName(const char* name, std::size_t width);
  // Lowercase hexadecimal with at least minDigits digits, as "%0*x".
  TextLine& hex(std::uint32_t value, int minDigits);
  // Decimal, as "%d"; with minDigits, zeros on the left, as "%03d".
  TextLine& decimal(std::int64_t value, int minDigits = 1);
  // The host's text for an error: in UTF-8 where the line's names are
  // decoded, else as the host's own (Shift_JIS on Windows).
  TextLine& reason(host::ErrorCode code);

  // The bytes not yet sent to the sink, which the caller writes out.
  const char* bytes() const { return text_; }
  std::size_t length() const { return length_; }
  // Every byte added since start, those sent as pieces included.
  std::size_t total() const { return sent_ + length_; }

 private:
  // Adds name in the line's form; returns the columns it takes.
  std::size_t putName(const char* name);
  void put(char c) {
    if (length_ == kCapacity) spill();
    if (length_ < kCapacity) text_[length_++] = c;
  }
  void spill();
  void addOwn(const char* text);
  void putBytes(const char* bytes, std::size_t length);

  char text_[kCapacity];
  std::size_t length_ = 0;
  NameForm form_ = NameForm::Bytes;
  GivenForm given_ = GivenForm::Bytes;
  std::size_t sent_ = 0;
  Sink sink_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace tool
