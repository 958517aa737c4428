// The product codes the library knows, in catalogue order. The catalogue list
// and the scan's handler table both take their codes from here.
#pragma once

namespace kzr {

inline constexpr const char AutoUpdateCode[] = "4E7A91C03B2F4D68A5E1C9B07F3D2A64";
inline constexpr const char PlayerCode[] = "C2B85E17F94A4B03961D7E2A5C08B3F1";
inline constexpr const char CodecCode[] = "A91F3C6E05B84E7D8C2A6F19B4E07D35";
inline constexpr const char ToolCode[] = "3D8E0B7A61C94F25B7A3E8D16C2F095B";

inline constexpr const char* const CatalogueCodes[] = {AutoUpdateCode, PlayerCode, CodecCode, ToolCode};

}  // namespace kzr
