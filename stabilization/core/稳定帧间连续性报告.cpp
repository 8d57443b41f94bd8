/*
 * Turns a continuity report into JSON or CSV text and writes it to disk. The JSON path sends its
 * numbers through one shared encoder, whose flag makes the whole report fail if a checked value is
 * not finite. The CSV path builds one row per record, leaves absent values as empty cells and adds
 * rotation and scale derived from the matrix. Both write methods build the complete text first and
 * then share 原子写入, which replaces the target only after everything is written.
 */
#include "stabilization/core/稳定帧间连续性报告.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/core/json.h"
#include "platform/core/scratch_file.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void 抛出文件错误(const char* what, const fs::path& p, int err) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Writes the whole text to a scratch file beside the target, flushed to disk
// and moved onto the target in one step.
void 原子写入(const fs::path& target, const std::string& text) {
    try {
        ScratchFile scratch(target, "tmp");
        const char* data = text.data();
        std::size_t left = text.size();
        // write may accept only part of the data, so the loop advances by what was taken until
        // nothing is left.
        while (left > 0) {
            const ssize_t n = ::write(scratch.descriptor(), data, left);
            if (n < 0) {
                // A signal interrupted the call before it wrote anything, so it is simply
                // repeated.
                if (errno == EINTR) continue;
                抛出文件错误("cannot write file", target, errno);
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        // Reached only after the last byte is written; an error before this point leaves the loop
        // by exception without a commit.
        scratch.commit(ScratchFile::Commit::replaceTarget);
    } catch (const std::system_error& e) {
        // filesystem_error derives from system_error, so the ones thrown above land here and pass
        // on unchanged. Other system errors are rethrown as filesystem_error with the target path,
        // giving callers one exception type for both.
        if (dynamic_cast<const fs::filesystem_error*>(&e)) throw;
        抛出文件错误(e.what(), target, e.code().value());
    }
}

// Records a failure instead of throwing: once a value is not finite 有效 stays false, and JSON数据
// checks it once at the end.
struct 编码器 {
    bool 有效 = true;
    Json 数(double v) {
        // The check is needed because the JSON library would write NaN or infinity as null without
        // an error.
        if (!std::isfinite(v)) 有效 = false;
        return Json(v);
    }
    void 放(Json& j, const char* key, double v) { j[key] = 数(v); }
    void 放(Json& j, const char* key, const std::optional<double>& v) {
        // An absent value leaves its key out of the object, rather than writing null.
        if (v) j[key] = 数(*v);
    }
};

Json 记录JSON(const 稳定帧间连续性记录& r, 编码器& e) {
    Json j = Json::object();
    j["frameIndex"] = r.frameIndex;
    e.放(j, "sourcePTS", r.sourcePTS);
    e.放(j, "ptsDelta", r.ptsDelta);
    j["goldState"] = r.goldState;
    j["acceptedState"] = r.acceptedState;
    e.放(j, "acceptedCenterX", r.acceptedCenterX);
    e.放(j, "acceptedCenterY", r.acceptedCenterY);
    e.放(j, "acceptedScale", r.acceptedScale);
    e.放(j, "acceptedRotation", r.acceptedRotation);
    e.放(j, "perspectiveX", r.perspectiveX);
    e.放(j, "perspectiveY", r.perspectiveY);
    // The matrix is converted by toJson and bypasses 数, so its finiteness is checked separately.
    if (!r.finalMatrix.是否有限()) e.有效 = false;
    j["finalMatrix"] = toJson(r.finalMatrix);
    j["finalMatrixHash"] = r.finalMatrixHash;
    e.放(j, "deltaTx", r.deltaTx);
    e.放(j, "deltaTy", r.deltaTy);
    e.放(j, "deltaRotation", r.deltaRotation);
    e.放(j, "deltaScale", r.deltaScale);
    e.放(j, "deltaPerspective", r.deltaPerspective);
    e.放(j, "secondDeltaTx", r.secondDeltaTx);
    e.放(j, "secondDeltaTy", r.secondDeltaTy);
    e.放(j, "secondDeltaRotation", r.secondDeltaRotation);
    e.放(j, "secondDeltaScale", r.secondDeltaScale);
    e.放(j, "jerkTx", r.jerkTx);
    e.放(j, "jerkTy", r.jerkTy);
    e.放(j, "jerkRotation", r.jerkRotation);
    e.放(j, "jerkScale", r.jerkScale);
    j["isRepeatedTransform"] = r.isRepeatedTransform;
    return j;
}

// An empty cell keeps a missing value distinct from a measured 0.
std::string 单元格(const std::optional<double>& v) { return v ? shortestDouble(*v) : std::string(); }

std::string 引用(const std::string& cell) {
    // Only a comma, a quote or a line feed forces quoting. Inner quotes are doubled, so the cell
    // a"b,c becomes "a""b,c".
    if (cell.find_first_of(",\"\n") == std::string::npos) return cell;
    std::string q = "\"";
    for (char c : cell) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

std::optional<std::string> 稳定帧间连续性报告::JSON数据() const {
    编码器 e;
    Json j = Json::object();
    j["sourceSampleCount"] = sourceSampleCount;
    e.放(j, "effectiveDuration", effectiveDuration);
    e.放(j, "acceptedRate", acceptedRate);
    e.放(j, "heldRate", heldRate);
    e.放(j, "lostRate", lostRate);
    e.放(j, "recoveryRate", recoveryRate);
    e.放(j, "transformEffectiveUpdateRate", transformEffectiveUpdateRate);
    e.放(j, "repeatedTransformRate", repeatedTransformRate);
    j["maxPlateauLength"] = maxPlateauLength;
    e.放(j, "averagePlateauLength", averagePlateauLength);
    Json histogram = Json::object();
    // JSON object keys must be strings, so the plateau length is converted to decimal text.
    for (const auto& [length, count] : plateauHistogram) histogram[std::to_string(length)] = count;
    j["plateauHistogram"] = histogram;
    e.放(j, "p95DeltaTranslation", p95DeltaTranslation);
    e.放(j, "p95Acceleration", p95Acceleration);
    e.放(j, "p95Jerk", p95Jerk);
    e.放(j, "p95RotationJerk", p95RotationJerk);
    Json list = Json::array();
    // Passing the same encoder lets one bad number in any record invalidate the whole report.
    for (const auto& r : records) list.push_back(记录JSON(r, e));
    j["records"] = std::move(list);
    if (!e.有效) return std::nullopt;
    try {
        // An indent of -1 gives compact text on one line, and the strict handler throws on invalid
        // UTF-8 instead of replacing it.
        return j.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

void 稳定帧间连续性报告::写JSON(const std::filesystem::path& 文件) const {
    const auto data = JSON数据();
    // Encoding comes before any file access, so a report that cannot be encoded leaves an existing
    // file untouched.
    if (!data) throw 稳定帧间连续性错误(1, "continuity report cannot be encoded as JSON");
    原子写入(文件, *data);
}

std::string 稳定帧间连续性报告::CSV文本() const {
    std::string out =
        "frameIndex,sourcePTS,ptsDelta,goldState,acceptedState,acceptedCenterX,acceptedCenterY,acceptedScale,"
        "acceptedRotation,perspectiveX,perspectiveY,tx,ty,rotation,scale,deltaTx,deltaTy,deltaRotation,deltaScale,"
        "deltaPerspective,secondDeltaTx,secondDeltaTy,secondDeltaRotation,secondDeltaScale,jerkTx,jerkTy,jerkRotation,"
        "jerkScale,isRepeatedTransform,matrixHash\n";
    for (const auto& r : records) {
        const auto& m = r.finalMatrix;
        // The cells must stay in the order of the header names above, since nothing ties a value
        // to its column but its position. Rotation and scale come from the matrix entries a and b
        // as they stand: a = 0 and b = 2 give about 1.5708 and 2.
        const std::string cells[] = {
            std::to_string(r.frameIndex),
            shortestDouble(r.sourcePTS),
            单元格(r.ptsDelta),
            r.goldState,
            r.acceptedState,
            单元格(r.acceptedCenterX),
            单元格(r.acceptedCenterY),
            单元格(r.acceptedScale),
            单元格(r.acceptedRotation),
            shortestDouble(r.perspectiveX),
            shortestDouble(r.perspectiveY),
            shortestDouble(m.tx),
            shortestDouble(m.ty),
            shortestDouble(std::atan2(m.b, m.a)),
            shortestDouble(std::hypot(m.a, m.b)),
            单元格(r.deltaTx),
            单元格(r.deltaTy),
            单元格(r.deltaRotation),
            单元格(r.deltaScale),
            单元格(r.deltaPerspective),
            单元格(r.secondDeltaTx),
            单元格(r.secondDeltaTy),
            单元格(r.secondDeltaRotation),
            单元格(r.secondDeltaScale),
            单元格(r.jerkTx),
            单元格(r.jerkTy),
            单元格(r.jerkRotation),
            单元格(r.jerkScale),
            r.isRepeatedTransform ? "true" : "false",
            r.finalMatrixHash,
        };
        bool first = true;
        for (const auto& c : cells) {
            if (!first) out += ',';
            // Each cell goes through quoting, which leaves plain numbers unchanged and protects
            // the state texts.
            out += 引用(c);
            first = false;
        }
        out += '\n';
    }
    return out;
}

// The full table is built in memory before the scratch file is opened.
void 稳定帧间连续性报告::写CSV(const std::filesystem::path& 文件) const { 原子写入(文件, CSV文本()); }

}  // namespace velmora
