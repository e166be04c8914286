// Clipboard text and the shell's open verb.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/os/handles_win.h"
#include "core/result.h"

namespace kolvane {

// Holds the clipboard open for this thread; closes it when dropped. Retries
// for about half a second while another program holds it.
Result<ClipboardOpener> open_clipboard();
// "" when the clipboard holds no text.
Result<std::string> clipboard_get_text();
// Replaces every format on the clipboard with the text.
Status clipboard_set_text(const std::string& text);

// What a paste over the clipboard puts back afterwards: its text when it
// held one; else every format held in global memory (pictures as DIBs,
// file lists, private formats), or, when it held nothing at all, nothing.
// Formats that live in other handles (bitmaps, metafiles) cannot be copied;
// a clipboard of only those keeps the pasted text rather than an empty one.
class ClipboardSaved {
 public:
  // Puts the saved content back; a failure is ignored by the paste.
  Status restore() const;

 private:
  friend Result<ClipboardSaved> clipboard_save();
  struct Format {
    unsigned format;
    std::string bytes;
  };
  std::optional<std::string> text_;
  std::vector<Format> formats_;
  bool was_empty_ = false;
};

Result<ClipboardSaved> clipboard_save();

// Asks the shell to open a file, folder or address; does not wait for the
// program that opens it. Empty parameters are passed as none.
Status shell_open(const std::string& target, const std::optional<std::string>& parameters = {});

}  // namespace kolvane
