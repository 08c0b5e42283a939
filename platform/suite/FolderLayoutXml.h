// The XML text of a folder layout, as kept in "FolderStruct.xml" and returned as the default
// hierarchy:
//
//   <CacheHierarchy>
//     <Folder name="$(MEDIAROOT)">
//       <Folder name="QDMedia"> ... <Folder name="$(OSFAMILY)" kind="2">
//         <File name="version.txt" kind="1" family="Windows"/> ...
//     </Folder>
//     <OperatingSystem name="WinX64" family="Windows" folder="BinaryPayload"/> ...
//   </CacheHierarchy>
//
// One root Folder; kind and family are optional. Reading refuses documents above 1 MiB, with a
// DOCTYPE, nested deeper than the layout allows, or with unknown elements or attributes.
#pragma once

#include <string>

#include "platform/suite/FolderLayout.h"

namespace platform::layout {

std::string LayoutToXml(const FolderLayout& layout);
// False with the reason in `why`; `layout` is left unchanged then.
bool LayoutFromXml(const std::string& text, FolderLayout& layout, std::string& why);

}  // namespace platform::layout
