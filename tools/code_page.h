// The setup program is an ANSI program: it reads file names, setup.ini and the language texts in one
// Windows code page. Authors write UTF-8; qbpack converts what the setup will read.
#pragma once
#include <string>
#include <vector>

#include "pack_writer.h"

// The code page of the setup programs that qbpack builds unless told otherwise: Western European.
const unsigned kDefaultCodePage = 1252;

// True when `text` is well-formed UTF-8 and holds a character beyond ASCII: text that needs
// converting. Text in a code page already (bytes from 128 up that are no UTF-8) is left as it is.
bool NeedsConverting(const std::string& text);
// The UTF-8 text in the code page. False for a character that the code page cannot hold, which
// `bad` then names (as UTF-8), or for a code page that this machine does not know (`bad` empty).
bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& out, std::string& bad);

// Converts the names of the sources that need it; with `setupFiles` also the contents of what the
// setup program reads as text: setup.ini, the language files that it names and the top-level .txt
// files (licence, readme), a UTF-8 byte order mark dropped. False with a message naming the file
// and the character when the code page cannot hold one.
bool ConvertToCodePage(std::vector<PackSource>& sources, unsigned codePage, bool setupFiles, std::string& error);
