#pragma once

// The thumbnail provider's class, fixed for good: Explorer, the registry
// and every installed copy know it by this CLSID (docs/windows.md).

#include <windows.h>

namespace torvane {

// {F7C14B58-FA70-4851-B6EB-5E82FE551FBA}
inline constexpr CLSID kThumbnailProviderClassId = {
    0xf7c14b58, 0xfa70, 0x4851, {0xb6, 0xeb, 0x5e, 0x82, 0xfe, 0x55, 0x1f, 0xba}};
inline constexpr wchar_t kThumbnailProviderClassIdText[] =
    L"{F7C14B58-FA70-4851-B6EB-5E82FE551FBA}";

// The shell's key under an extension for its thumbnail provider,
// IThumbnailProvider's interface id.
inline constexpr wchar_t kThumbnailHandlerKey[] = L"{e357fccd-a995-4576-b01f-234630154e96}";

}  // namespace torvane
