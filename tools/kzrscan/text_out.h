// Text conversions for kzrscan's output: UTF-16 and ISO-8859-1 to UTF-8, and
// JSON strings that stay valid whatever the UTF-16 holds.
#pragma once

#include <cstdio>
#include <string>

namespace kzrscan {

inline bool IsHighSurrogate(unsigned c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(unsigned c) { return c >= 0xDC00 && c <= 0xDFFF; }

inline void AppendUtf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Walks UTF-16 code points; `unpaired` receives a lone surrogate unit, `point`
// every other code point.
template <typename Point, typename Unpaired>
void ForEachCodePoint(const wchar_t* text, Point point, Unpaired unpaired) {
    for (const wchar_t* p = text; *p; ++p) {
        const unsigned c = static_cast<unsigned short>(*p);
        const unsigned next = static_cast<unsigned short>(p[1]);
        if (IsHighSurrogate(c) && IsLowSurrogate(next)) {
            point(0x10000UL + ((c - 0xD800UL) << 10) + (next - 0xDC00UL));
            ++p;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            unpaired(c);
        } else {
            point(c);
        }
    }
}

// UTF-8 for the terminal; a lone surrogate has no UTF-8 form and shows as U+FFFD.
inline std::string Utf8(const wchar_t* text) {
    std::string out;
    ForEachCodePoint(text, [&](unsigned long c) { AppendUtf8(out, c); }, [&](unsigned) { AppendUtf8(out, 0xFFFD); });
    return out;
}

// The record's narrow texts hold one byte per character, ISO-8859-1.
inline std::wstring Latin1ToUtf16(const char* text) {
    std::wstring wide;
    for (const char* p = text; *p; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return wide;
}

inline std::string Utf8FromLatin1(const char* text) { return Utf8(Latin1ToUtf16(text).c_str()); }

inline std::size_t CodePoints(const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

inline std::string JsonEscape(unsigned c) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", c);
    return escape;
}

// A JSON string literal; control characters and lone surrogates are escaped.
inline std::string JsonString(const std::wstring& text) {
    std::string out = "\"";
    ForEachCodePoint(
        text.c_str(),
        [&](unsigned long c) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                    out += JsonEscape(static_cast<unsigned>(c));
                else
                    AppendUtf8(out, c);
            }
        },
        [&](unsigned c) { out += JsonEscape(c); });
    return out + "\"";
}

}  // namespace kzrscan
