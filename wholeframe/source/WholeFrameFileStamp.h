#pragma once
// Which file, in which version: the canonical location, size, modification
// time and file-system identity of a source. Compared whole wherever a step
// must prove that the file was not replaced or rewritten meanwhile.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/core/json.h"

namespace velmora {

struct WholeFrameFileStamp {
    std::string canonicalURL;
    int64_t byteCount = 0;
    double modificationSeconds = 0;
    std::string fileIdentifier;

    // Reads the stamp now from the file's metadata. A path that cannot be
    // resolved or read throws the platform's std::system_error unchanged; an
    // item that is not a regular file throws
    // WholeFrameError.readerFailure("源不是普通文件或缺少文件属性").
    static WholeFrameFileStamp current(const std::filesystem::path& path);

    friend bool operator==(const WholeFrameFileStamp&, const WholeFrameFileStamp&) = default;
    template <class S, class F>
    static void eachField(S& s, F&& f) {
        f("canonicalURL", s.canonicalURL);
        f("byteCount", s.byteCount);
        f("modificationSeconds", s.modificationSeconds);
        f("fileIdentifier", s.fileIdentifier);
    }
};

VELMORA_RECORD_CODEC(WholeFrameFileStamp);

}  // namespace velmora
