// nPatchDownload::loadXMLFromFile: reads a message of this system's XML form from a file that the
// download engine fetched, logging every failure on the event sink.
#pragma once

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/msg/XMLDecoder.h"
#include "platform/msg/XMLSerializationSupport.h"
#include "src/shared/installcommon/CPatchInstallCommon.h"

namespace nPatchDownload {

// True with `message` read from the file at `path`. False, with the reason logged on `sink`
// under "loadXMLFromFile", when the path is no regular file, cannot be read, or does not hold a
// message of T's class (`message` is then left as it was). Line ends are dropped before the text
// is read, so a file written with CR LF reads as one written with LF. `E` is an event sink with
// Debug(function, format, ...).
template <typename T, typename E>
bool loadXMLFromFile(const std::string& path, T& message, E& sink) {
    static const char* const kFn = "loadXMLFromFile";
    if (!CPatchInstallCommon::IsFileExisted(path)) {
        sink.Debug(kFn, "Input XML file [%s] does not exist", path.c_str());
        return false;
    }
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        if (in)
            bytes << in.rdbuf();
        if (!in || in.bad()) {
            const int error = errno;
            sink.Debug(kFn, "Failed to read file [%s], error [%d:%s]", path.c_str(), error,
                       std::strerror(error));
            return false;
        }
        text = bytes.str();
    }
    std::erase_if(text, [](char c) { return CPatchInstallCommon::IsNewLine(c); });
    if (XMLDecoder::initialize() != 0) {
        sink.Debug(kFn, "Failed to initialize XMLDecoder");
        return false;
    }
    UpdatePatches::RegisterSubsystem();
    const int rc = XMLDecoder::unSerialize(text, message);
    if (rc != 0) {
        sink.Debug(kFn, "Failed to unserialize XML file [%s] with error code [%d]", path.c_str(),
                   rc);
        return false;
    }
    return true;
}

}  // namespace nPatchDownload
