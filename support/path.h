// Wide paths built from parts: an Uninstall entry's key, the player's entry,
// a library in the system directory. A path of up to InlineUnits units is
// built on the stack; only a longer one (a very long product code) takes a
// block from the allocator, which may fail.
#pragma once

#include <cstddef>

#include "support/text.h"

namespace kzr {

class WidePath {
public:
    static constexpr std::size_t InlineUnits = 600;

    // Room for `units` units and a terminator.
    explicit WidePath(std::size_t units);
    ~WidePath();
    WidePath(const WidePath&) = delete;
    WidePath& operator=(const WidePath&) = delete;

    // Each part is appended whole; a part that does not fit the room asked
    // for leaves the path unbuilt.
    WidePath& Append(const WideUnit* text);
    // Byte i of `text` becomes unit i (NarrowToWide).
    WidePath& AppendNarrow(const char* text, std::size_t length);

    // The room after the path so far, for a system call that writes a text
    // there; Extend then takes `units` of it into the path.
    WideUnit* Tail() const { return data_ ? data_ + length_ : nullptr; }
    WidePath& Extend(std::size_t units);

    // False when the room could not be allocated or a part did not fit.
    bool IsBuilt() const { return data_ != nullptr; }
    const WideUnit* get() const { return data_; }

private:
    WideUnit* Reserve(std::size_t units);

    WideUnit inline_[InlineUnits + 1];
    WideUnit* data_ = nullptr;
    WideUnit* heap_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

}  // namespace kzr
