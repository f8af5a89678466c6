/*
 * Walks the text one UTF-8 sequence at a time. decodeUtf8 gives each sequence's length and code
 * point, isControl picks the code points to escape, and appendEscape writes their visible form.
 * Every other valid sequence is copied byte for byte. A byte that starts no valid sequence is
 * written as \xHH and the walk moves on by one byte, so the loop always advances.
 */
#include "ControlEscape.h"

#include <cstdio>

namespace Velkor {

namespace {

// The length of the valid UTF-8 sequence starting text[at], and its code point; 0 when
// the bytes there do not form one (overlong forms and surrogates included).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t &codePoint)
{
    // Bytes are read as unsigned so that the masks and the comparison with 0x80 work on bytes
    // above 0x7F when char is signed.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid. The caller then escapes only
    // its lead byte and carries on from the next byte.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms land below their length's minimum: C0 80 decodes to 0, which is under 0x80,
    // and is rejected. ED A0 80 decodes to 0xD800, a surrogate, and is rejected as well.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isControl(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void appendEscape(std::string &out, char32_t c)
{
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    char escape[16];
    if (c < 0x80)
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
    else
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
}

} // namespace

std::string escapeControlCharacters(std::string_view text)
{
    std::string out;
    // Escapes only lengthen the text, so the input size is a lower bound for the result.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(text, at, codePoint);
        if (length == 0) {
            char escape[16];
            // An invalid byte such as 0xFF gives "\xFF", the same form an ASCII control takes.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
            out += escape;
            ++at;
            continue;
        }
        if (isControl(codePoint))
            appendEscape(out, codePoint);
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace Velkor
