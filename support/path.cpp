/*
 * Builds a wide string in a room of fixed size and keeps it zero-terminated as it grows. A part
 * that does not fit sets data_ to null, which makes later appends fail too, so callers can chain
 * them and check IsBuilt once.
 */
#include "support/path.h"

#include "support/alloc.h"

namespace kzr {

WidePath::WidePath(std::size_t units) : capacity_(units) {
    if (units <= InlineUnits)
        data_ = inline_;
    else if (units < static_cast<std::size_t>(-1))
        data_ = heap_ = AllocateArray<WideUnit>(units + 1);
    if (data_) data_[0] = 0;
}

// Frees through heap_ because Reserve may have set data_ to null; heap_ is null for a stack path.
WidePath::~WidePath() { Release(heap_); }

WideUnit* WidePath::Reserve(std::size_t units) {
    // length_ never exceeds capacity_, so this subtraction cannot wrap, whereas length_ + units
    // could.
    if (!data_ || units > capacity_ - length_) {
        data_ = nullptr;
        return nullptr;
    }
    WideUnit* at = data_ + length_;
    length_ += units;
    data_[length_] = 0;
    return at;
}

WidePath& WidePath::Append(const WideUnit* text) {
    const std::size_t length = TextLength(text);
    if (WideUnit* at = Reserve(length)) {
        for (std::size_t i = 0; i < length; ++i) at[i] = text[i];
    }
    return *this;
}

WidePath& WidePath::AppendNarrow(const char* text, std::size_t length) {
    if (WideUnit* at = Reserve(length)) NarrowToWide(text, length, at);
    return *this;
}

WidePath& WidePath::Extend(std::size_t units) {
    Reserve(units);
    return *this;
}

}  // namespace kzr
