// The field editor: sed edits one line of text in a fixed field, filtering
// typed characters through sets written in range notation, which expand
// unfolds ("0-9" for the ten digits).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/keyboard.h"
#include "ui/ui.h"

// Unfolds `instr` into at most `room - 1` bytes of `outstr` and ends it
// with a NUL; bytes beyond the room are dropped.
static void expand_into(char* outstr, std::size_t room, const char* instr) {
  std::size_t n = 0;
  auto put = [&](unsigned char b) {
    if (n + 1 < room) outstr[n++] = static_cast<char>(b);
  };
  unsigned char prev = 0;  // the last byte written; a "-" past the first has one
  for (std::size_t i = 0; instr[i] != '\0'; ++i) {
    const unsigned char b = static_cast<unsigned char>(instr[i]);
    if (b != '-' || i == 0) {
      put(b);
      prev = b;
      continue;
    }
    const unsigned char end = static_cast<unsigned char>(instr[i + 1]);
    if (end == '\0') break;  // a trailing "-" is dropped
    for (unsigned int c = prev + 1u; c < end; ++c) put(static_cast<unsigned char>(c));
    put(end);
    prev = end;
    ++i;
  }
  if (room > 0) outstr[n] = '\0';
}

void expand(char* outstr, const char* instr) { expand_into(outstr, SIZE_MAX, instr); }

namespace {

// Each unfolded set keeps at most 255 characters.
constexpr std::size_t kSetRoom = 256;
// The record's set strings and text, read no further than their arrays.
constexpr std::size_t kSetField = sizeof(sed_t{}.validSet);
constexpr std::size_t kDataField = sizeof(sed_t{}.data);

constexpr int kBlank = ' ';
constexpr int kShownHidden = '.';
constexpr int kSplit = 0x01;  // divides the return set's two parts
constexpr int kEmptyOrReadOnly = 2;

struct Set {
  char chars[kSetRoom];
  bool has(int code) const {
    return code != 0 && std::memchr(chars, code, std::strlen(chars)) != nullptr;
  }
};

// Unfolds a set string of the record, which may lack its NUL.
void unfold(Set& set, const char* field, std::size_t len) {
  char text[kSetField + 1];
  std::memcpy(text, field, len);
  text[len] = '\0';
  expand_into(set.chars, kSetRoom, text);
}

struct Field {
  const sed_t* rec;
  int width;    // cells on the screen
  int maxtext;  // characters the text may keep
  char* text;
  int len;
  int cursor;

  void draw() const {
    cur_on_off(0);
    for (int j = 0; j < width; ++j) {
      char ch = ' ';
      if (j < len) ch = rec->echo ? text[j] : static_cast<char>(kShownHidden);
      setcur(rec->row, rec->col + j);
      cputch(ch, rec->attrib);
    }
  }
  void insert(char ch) {
    std::memmove(text + cursor + 1, text + cursor, static_cast<std::size_t>(len - cursor));
    text[cursor] = ch;
    ++len;
  }
  void remove_at(int at) {
    std::memmove(text + at, text + at + 1, static_cast<std::size_t>(len - at - 1));
    --len;
  }
  // A change that filled every cell: the last character falls off again.
  // The cursor never goes below the first character.
  void keep_within() {
    if (len <= maxtext) return;
    len = maxtext;
    if (cursor > 0) --cursor;
    if (cursor > len) cursor = len;
    draw();
  }
};

}  // namespace

int sed(sed_t* psed) {
  Set valid, invalid, ret_chars, ret_scans, escapes, backspaces;
  unfold(valid, psed->validSet, strnlen(psed->validSet, kSetField));
  unfold(invalid, psed->invalidSet, strnlen(psed->invalidSet, kSetField));
  unfold(escapes, psed->escapeSet, strnlen(psed->escapeSet, kSetField));
  unfold(backspaces, psed->bscSet, strnlen(psed->bscSet, kSetField));
  // The return set: character keys up to its first 0x01, scan codes after.
  // The record is read in place and never changed.
  const std::size_t ret_len = strnlen(psed->returnSet, kSetField);
  const void* split = std::memchr(psed->returnSet, kSplit, ret_len);
  if (split) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(split) - psed->returnSet);
    unfold(ret_chars, psed->returnSet, at);
    unfold(ret_scans, psed->returnSet + at + 1, ret_len - at - 1);
  } else {
    unfold(ret_chars, psed->returnSet, ret_len);
    ret_scans.chars[0] = '\0';
  }

  // A field is as wide as MaxLength, but no wider than the record's text
  // can hold; its text keeps one character less than it has cells.
  const int width = psed->MaxLength < kDataField ? psed->MaxLength : static_cast<int>(kDataField);
  const int maxtext = width > 0 ? width - 1 : 0;

  // Room for the longest text plus the blank that Ins opens.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(maxtext) + 2]);
  if (!buffer) {
    psed->result_col = 0;
    return 0x1B;  // as if the user had left with Esc: nothing is stored
  }

  Field f{psed, width, maxtext, buffer.get(), 0, 0};
  f.len = static_cast<int>(strnlen(psed->data, kDataField));
  if (f.len > maxtext) f.len = maxtext;  // a longer initial text is cut to fit
  std::memcpy(f.text, psed->data, static_cast<std::size_t>(f.len));

  const bool editable = psed->rdwr != 0;
  const bool blank_stays = psed->allvalid != 0 || valid.has(kBlank);
  auto accepted = [&](int ch) {
    return psed->allvalid != 0 || (valid.has(ch) && !invalid.has(ch));
  };
  // A return key: the text is kept when the field is editable and not empty.
  bool keep = false;
  auto finish = [&](int code) {
    keep = editable && f.len > 0;
    return keep ? code : kEmptyOrReadOnly;
  };

  f.draw();
  int result = 0;
  int held = 0;  // an ordinary key read after Ins, still to be handled
  for (;;) {
    f.keep_within();
    cur_on_off(1);
    setcur(psed->row, psed->col + f.cursor);

    int key;
    if (held) {
      key = held;
      held = 0;
    } else {
      if (!plat::kbhit()) continue;
      key = plat::getch();
    }

    if (key != 0) {
      if (backspaces.has(key)) {
        if (editable && f.cursor > 0) {
          --f.cursor;
          f.remove_at(f.cursor);
          f.draw();
        }
      } else if (ret_chars.has(key)) {
        result = finish(key);
        break;
      } else if (escapes.has(key)) {
        result = key;
        break;
      } else if (accepted(key)) {
        if (editable) {
          f.insert(static_cast<char>(key));
          ++f.cursor;
        }
        f.draw();
      }
      continue;
    }

    int scan = plat::getch();
    // Ins opens a blank and waits for the next key: an ordinary key takes
    // the blank out again and is handled as if Ins had not been pressed;
    // an extended key keeps the blank only where blanks are accepted.
    while (scan == plat::scan::Ins && !ret_scans.has(scan)) {
      if (!editable) break;
      f.insert(static_cast<char>(kBlank));
      f.draw();
      cur_on_off(1);
      setcur(psed->row, psed->col + f.cursor);
      const int next = plat::getch();
      if (next != 0) {
        f.remove_at(f.cursor);
        f.draw();
        held = next;
        scan = -1;
        break;
      }
      scan = plat::getch();
      if (!blank_stays) {
        f.remove_at(f.cursor);
        f.draw();
        scan = -1;  // the key is read and dropped
        break;
      }
      f.keep_within();
    }
    if (scan < 0) continue;

    if (ret_scans.has(scan)) {
      result = finish(scan);
      break;
    }
    switch (scan) {
      case plat::scan::Home:
        f.cursor = 0;
        break;
      case plat::scan::End:
        f.cursor = f.len;
        break;
      case plat::scan::Left:
        if (f.cursor > 0) --f.cursor;
        break;
      case plat::scan::Right:
        if (f.cursor < f.len) ++f.cursor;
        break;
      case plat::scan::Del:
        if (editable && f.cursor < f.len) {
          f.remove_at(f.cursor);
          f.draw();
        }
        break;
      default:
        break;
    }
  }

  if (keep) {
    if (f.len > maxtext) {  // a blank that Ins left may overfill the field
      f.keep_within();
      cur_on_off(1);
      setcur(psed->row, psed->col + f.cursor);
    }
    std::memcpy(psed->data, f.text, static_cast<std::size_t>(f.len));
    psed->data[f.len] = '\0';
  }
  psed->result_col = static_cast<int16_t>(f.cursor);
  return result;
}
