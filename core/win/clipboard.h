// Clipboard text and the shell's open verb.
#pragma once

#include <optional>
#include <string>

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

// Asks the shell to open a file, folder or address; does not wait for the
// program that opens it. Empty parameters are passed as none.
Status shell_open(const std::string& target, const std::optional<std::string>& parameters = {});

}  // namespace kolvane
