/*
 * Codes a prepared source as a JSON object, with the path travelling as a file URL and turned back
 * into a path on decoding.
 */
#include "wholeframe/source/WholeFramePreparedSource.h"

#include "platform/file_stamp.h"

namespace velmora {

Json JsonCodec<WholeFramePreparedSource>::encode(const WholeFramePreparedSource& s) {
    Json j = Json::object();
    j["url"] = fileUrlForPath(s.url);
    writeField(j, "fingerprint", s.fingerprint);
    writeField(j, "nominalFPS", s.nominalFPS);
    writeField(j, "timeline", s.timeline);
    return j;
}

WholeFramePreparedSource JsonCodec<WholeFramePreparedSource>::decode(const Json& j) {
    const auto url = getField<std::string>(j, "url");
    auto path = pathForFileUrl(url);
    // Decoding stops here for any other kind of URL, before the fingerprint or timeline is read.
    if (!path) throw JsonDecodeError("url: not a file URL");
    return {*path, getField<WholeFrameSourceFingerprint>(j, "fingerprint"), getOptionalField<float>(j, "nominalFPS"),
            getField<WholeFrameSampleTimeline>(j, "timeline")};
}

}  // namespace velmora
