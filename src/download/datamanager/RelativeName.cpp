/*
 * Judges a name by its text alone, without touching the file system: first how it begins, then
 * element by element, stopping at the first reason to refuse, which is the only time `why` is
 * written.
 */
#include "src/download/datamanager/RelativeName.h"

namespace nPatchDownload::datamanager {

bool IsRelativeBelow(const std::string& name, std::string& why) {
    if (name.empty()) {
        why = "the name is empty";
        return false;
    }
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) {
        why = "the name is absolute";
        return false;
    }
    size_t start = 0;
    // `start` may equal the size: "a/" ends with an empty element, which passes, as does the one
    // inside "a//b".
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string element =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (element == "." || element == "..") {
            why = "the name holds the element [" + element + "]";
            return false;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

}  // namespace nPatchDownload::datamanager
