/*
 * Reduces the platform's metadata for a path to the four values that callers compare.
 */
#include "wholeframe/source/WholeFrameFileStamp.h"

#include "platform/file_stamp.h"
#include "wholeframe/core/WholeFrameError.h"

namespace velmora {

WholeFrameFileStamp WholeFrameFileStamp::current(const std::filesystem::path& path) {
    const FileStamp stamp = readFileStamp(path);
    if (!stamp.isRegularFile) throw WholeFrameError::readerFailure("源不是普通文件或缺少文件属性");
    // Without an identifier a fixed text stands in, so two such stamps still match on that field.
    return {stamp.canonicalURL, stamp.byteCount, stamp.modificationSeconds(),
            stamp.fileIdentifier.empty() ? std::string("未提供") : stamp.fileIdentifier};
}

}  // namespace velmora
