#include "platform/media/h264_timing_trimmer.h"

#include "platform/media/ffmpeg_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace velmora::media_detail {

// ---------------------------------------------------------------------------
// Timing-only H.264 feeding
//
// The readers below mirror FFmpeg 5.1's H.264 decoder (h2645_parse.c,
// h264_ps.c, h264_slice.c, h264_refs.c, h264_parse.c). The rule that keeps a
// trimmed slice exact: it keeps every bit the decoder reads for its header.
// So a header is read here with the parameter sets the decoder holds, bit for
// bit as the decoder reads it, and anything that could make the two differ
// (a code the decoder reads its own way, a parameter set it might reject and
// retry, a redefinition, a packet it would split differently) makes us send
// bytes whole.

namespace {

constexpr int kSpsCount = 32;
constexpr int kPpsCount = 256;
// Leading zero bits up to which FFmpeg's Exp-Golomb readers decode a code the
// standard way: get_ue_golomb_31 (a 9-bit table), get_ue_golomb and
// get_se_golomb (a 25-bit window), the _long readers (32 bits).
constexpr int kShortCode = 4;
constexpr int kCode = 12;
constexpr int kLongCode = 31;
// What follows a kept slice header: two bytes that FFmpeg's CABAC decoder
// refuses to start on (its offset would exceed its range), so it leaves the
// slice at once without decoding a macroblock, then a stop bit. (Cut after
// the header alone, CABAC would go on decoding the zeros beyond the end, and
// it consumes them slowly: whole rows of macroblocks. A CAVLC slice reads
// the 16 one bits as a few trivial macroblocks and ends.)
constexpr uint8_t kSliceEnd[] = {0xff, 0xff, 0x80};
// Bytes of a slice read for its header; a longer one (huge weight tables)
// leaves the slice whole.
constexpr size_t kHeaderWindow = 1024;

struct Unreadable {};

uint32_t readBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// True when the bytes hold 00 00 01 or 00 00 02. FFmpeg ends a NAL unit there
// and searches the rest of it for start codes, so it would not see the
// length-prefixed units we see.
bool hasStartCodePattern(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i + 2 < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            if (!((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull)) {   // no zero byte
                i += 8;
                continue;
            }
        }
        for (const size_t end = std::min(i + 8, n - 2); i < end; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && (p[i + 2] == 1 || p[i + 2] == 2)) return true;
    }
    return false;
}

// The payload as FFmpeg hands it to its parsers: each 00 00 03 loses its 03.
void unescape(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    out.clear();
    for (size_t i = 0; i < n;) {
        if (i + 2 < n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 3) {
            out.push_back(0);
            out.push_back(0);
            i += 3;
        } else {
            out.push_back(p[i++]);
        }
    }
}

// How many escaped bytes yield the first `count` payload bytes (or a byte more).
size_t escapedLength(const uint8_t* p, size_t n, size_t count) {
    size_t i = 0;
    for (size_t produced = 0; i < n && produced < count;) {
        const bool escape = i + 2 < n && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 3;
        produced += escape ? 2 : 1;
        i += escape ? 3 : 1;
    }
    return i;
}

// A payload's size in bits as FFmpeg counts it: trailing zero bytes (unless
// `stripZeros` is off) and the stop bit left out; 0 makes it skip the unit.
int64_t payloadBits(const std::vector<uint8_t>& rbsp, bool stripZeros) {
    size_t size = rbsp.size();
    while (stripZeros && size > 0 && rbsp[size - 1] == 0) --size;
    if (size == 0) return 0;
    if (size == 1) return 8;
    const uint8_t last = rbsp[size - 1];
    return int64_t(size) * 8 - (last ? std::countr_zero(last) + 1 : 0);
}

// Reads a payload; any read past its end, and any Exp-Golomb code longer than
// the given limit, throws Unreadable.
class BitReader {
public:
    BitReader(const std::vector<uint8_t>& data, int64_t sizeBits) : data_(data), size_(sizeBits) {}
    // The next bit, also past the end (the stop bit, then zeros).
    bool peek() const {
        const size_t byte = size_t(pos_ >> 3);
        return byte < data_.size() && ((data_[byte] >> (7 - (pos_ & 7))) & 1);
    }
    uint32_t bits(int n) {
        if (pos_ + n > size_) throw Unreadable{};
        uint32_t v = 0;
        for (int k = 0; k < n; ++k, ++pos_) v = v << 1 | uint32_t(peek());
        return v;
    }
    bool bit() { return bits(1) != 0; }
    uint32_t ue(int maxZeros) {
        int zeros = 0;
        while (!bit())
            if (++zeros > maxZeros) throw Unreadable{};
        return zeros ? (1u << zeros) - 1 + bits(zeros) : 0;
    }
    int32_t se(int maxZeros) {
        const uint32_t u = ue(maxZeros);
        return u & 1 ? int32_t(u / 2 + 1) : -int32_t(u / 2);
    }
    int64_t left() const { return size_ - pos_; }
    int64_t position() const { return pos_; }

private:
    const std::vector<uint8_t>& data_;
    int64_t size_;
    int64_t pos_ = 0;
};

// What a slice header's layout depends on.
struct Sps {
    std::vector<uint8_t> raw;   // the NAL unit as stored, to tell a repeat from a redefinition
    int profileIdc = 0;
    int constraintFlags = 0;    // constraint_set0_flag in bit 0
    int chromaFormatIdc = 1;
    int bitDepth = 8;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    bool frameMbsOnly = true;
};

struct Pps {
    std::vector<uint8_t> raw;
    int spsId = 0;
    std::shared_ptr<const Sps> sps;   // as it stood when the PPS came: the decoder keeps that one too
    bool cabac = false;
    bool picOrderPresent = false;
    bool weightedPred = false;
    int weightedBipredIdc = 0;
    bool deblockingControl = false;
    bool redundantPicCount = false;
    uint32_t refCount[2] = {1, 1};
};

enum class Slot { absent, known, doubtful };

template <class T>
struct ParamSlot {
    Slot slot = Slot::absent;
    std::shared_ptr<const T> value;
};

void readScalingList(BitReader& r, int size) {
    if (!r.bit()) return;
    int last = 8, next = 8;
    for (int i = 0; i < size; ++i) {
        if (next) {
            const int delta = r.se(kCode);
            if (delta < -128 || delta > 127) throw Unreadable{};
            next = (last + delta) & 0xff;
        }
        if (i == 0 && next == 0) break;
        if (next) last = next;
    }
}

void readScalingMatrices(BitReader& r, bool inSps, bool transform8x8, int chromaFormatIdc) {
    if (!r.bit()) return;
    for (int i = 0; i < 6; ++i) readScalingList(r, 16);
    if (!inSps && !transform8x8) return;
    for (int i = 0; i < (chromaFormatIdc == 3 ? 6 : 2); ++i) readScalingList(r, 64);
}

void readHrd(BitReader& r) {
    const uint32_t cpbCount = r.ue(kShortCode) + 1;
    if (cpbCount > 32) throw Unreadable{};
    r.bits(8);
    for (uint32_t i = 0; i < cpbCount; ++i) {
        r.ue(kLongCode);
        r.ue(kLongCode);
        r.bit();
    }
    r.bits(20);
}

void readVui(BitReader& r) {
    if (r.bit()) {   // aspect ratio
        const uint32_t idc = r.bits(8);
        if (idc == 255) r.bits(32);
        else if (idc >= 17) throw Unreadable{};
    }
    if (r.bit()) r.bit();   // overscan
    if (r.bit()) {          // video signal type
        r.bits(4);
        if (r.bit()) r.bits(24);
    }
    if (r.bit()) {   // chroma location
        r.ue(kShortCode);
        r.ue(kShortCode);
    }
    if (r.peek() && r.left() < 10) return;   // the decoder takes a VUI cut short here as complete
    if (r.bit()) {   // timing
        r.bits(32);
        r.bits(32);
        r.bit();
    }
    const bool nalHrd = r.bit();
    if (nalHrd) readHrd(r);
    const bool vclHrd = r.bit();
    if (vclHrd) readHrd(r);
    if (nalHrd || vclHrd) r.bit();
    r.bit();   // pic_struct_present_flag
    if (r.left() == 0) return;
    if (r.bit()) {   // bitstream restriction
        r.bit();
        for (int i = 0; i < 4; ++i) r.ue(kShortCode);
        const uint32_t reorderFrames = r.ue(kShortCode);
        r.ue(kShortCode);
        if (reorderFrames > 16) throw Unreadable{};
    }
}

// Reads an SPS and fails wherever FFmpeg's first reading of it fails (it
// then retries on other bits, which we do not follow). `id` is set as soon
// as it is known.
Sps readSps(BitReader& r, int& id) {
    Sps s;
    s.profileIdc = int(r.bits(8));
    for (int k = 0; k < 6; ++k) s.constraintFlags |= int(r.bit()) << k;
    r.bits(10);   // reserved_zero_2bits, level_idc
    const uint32_t spsId = r.ue(kShortCode);
    if (spsId >= kSpsCount) throw Unreadable{};
    id = int(spsId);
    static constexpr int kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 144};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), s.profileIdc) != std::end(kHighProfiles)) {
        s.chromaFormatIdc = int(r.ue(kShortCode));
        if (s.chromaFormatIdc > 3) throw Unreadable{};
        if (s.chromaFormatIdc == 3 && r.bit()) throw Unreadable{};   // separate colour planes: refused
        const uint32_t luma = r.ue(kShortCode) + 8, chroma = r.ue(kShortCode) + 8;
        if (luma != chroma || luma > 14) throw Unreadable{};
        s.bitDepth = int(luma);
        r.bit();   // qpprime_y_zero_transform_bypass_flag
        readScalingMatrices(r, true, false, s.chromaFormatIdc);
    }
    const uint32_t frameNumBits = r.ue(kShortCode);
    if (frameNumBits > 12) throw Unreadable{};
    s.log2MaxFrameNum = int(frameNumBits) + 4;
    s.pocType = int(r.ue(kShortCode));
    if (s.pocType == 0) {
        const uint32_t pocBits = r.ue(kShortCode);
        if (pocBits > 12) throw Unreadable{};
        s.log2MaxPocLsb = int(pocBits) + 4;
    } else if (s.pocType == 1) {
        s.deltaPicOrderAlwaysZero = r.bit();
        r.se(kLongCode);
        r.se(kLongCode);
        const uint32_t cycle = r.ue(kCode);
        if (cycle >= 256) throw Unreadable{};
        for (uint32_t i = 0; i < cycle; ++i) r.se(kLongCode);
    } else if (s.pocType != 2) {
        throw Unreadable{};
    }
    if (r.ue(kShortCode) > 16) throw Unreadable{};   // max_num_ref_frames
    r.bit();                                          // gaps_in_frame_num_value_allowed_flag
    const uint64_t mbWidth = r.ue(kCode) + 1, mapHeight = r.ue(kCode) + 1;
    s.frameMbsOnly = r.bit();
    const uint64_t mbHeight = mapHeight * (s.frameMbsOnly ? 1 : 2);
    if (!s.frameMbsOnly) r.bit();   // mb_adaptive_frame_field_flag
    // av_image_check_size(16 * mbWidth, 16 * mbHeight), without its log line.
    const uint64_t width = 16 * mbWidth, height = 16 * mbHeight;
    if ((8 * width + 1024) * (height + 128) >= uint64_t(INT_MAX)) throw Unreadable{};
    r.bit();   // direct_8x8_inference_flag
    if (r.bit()) {   // frame cropping
        uint64_t crop[4];
        for (uint64_t& c : crop) c = r.ue(kCode);
        const uint64_t stepX = s.chromaFormatIdc == 1 || s.chromaFormatIdc == 2 ? 2 : 1;
        const uint64_t stepY = (s.frameMbsOnly ? 1u : 2u) << (s.chromaFormatIdc == 1 ? 1 : 0);
        if ((crop[0] + crop[1]) * stepX >= width || (crop[2] + crop[3]) * stepY >= height) throw Unreadable{};
    }
    if (r.bit()) readVui(r);
    return s;
}

bool moreRbspDataInPps(const Sps& sps) {
    const bool constrainedBaseline = (sps.profileIdc == 66 || sps.profileIdc == 77 || sps.profileIdc == 88) &&
                                     (sps.constraintFlags & 7);
    return !constrainedBaseline;
}

// Reads the rest of a PPS after its ids, failing wherever FFmpeg fails, and
// also where FFmpeg would read past the end (it takes zeros there; we give up).
void readPpsBody(BitReader& r, Pps& p) {
    const Sps& sps = *p.sps;
    if (sps.bitDepth == 11 || sps.bitDepth == 13) throw Unreadable{};
    p.cabac = r.bit();
    p.picOrderPresent = r.bit();
    if (r.ue(kCode) != 0) throw Unreadable{};   // slice groups: refused
    p.refCount[0] = r.ue(kCode) + 1;
    p.refCount[1] = r.ue(kCode) + 1;
    if (p.refCount[0] > 32 || p.refCount[1] > 32) throw Unreadable{};
    p.weightedPred = r.bit();
    p.weightedBipredIdc = int(r.bits(2));
    r.se(kCode);   // pic_init_qp_minus26
    r.se(kCode);   // pic_init_qs_minus26
    const int chromaQpOffset = r.se(kCode);
    if (chromaQpOffset < -12 || chromaQpOffset > 12) throw Unreadable{};
    p.deblockingControl = r.bit();
    r.bit();   // constrained_intra_pred_flag
    p.redundantPicCount = r.bit();
    if (r.left() > 0 && moreRbspDataInPps(sps)) {
        const bool transform8x8 = r.bit();
        readScalingMatrices(r, false, transform8x8, sps.chromaFormatIdc);
        const int secondOffset = r.se(kCode);
        if (secondOffset < -12 || secondOffset > 12) throw Unreadable{};
    }
}

void readWeight(BitReader& r) {
    const int weight = r.se(kCode), offset = r.se(kCode);
    if (weight < -128 || weight > 127 || offset < -128 || offset > 127) throw Unreadable{};
}

enum : uint32_t { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4 };

}  // namespace

struct H264TimingTrimmer::State {
    std::array<ParamSlot<Sps>, kSpsCount> sps;
    std::array<ParamSlot<Pps>, kPpsCount> pps;
    bool active = true;   // false: everything goes whole from now on
    bool isAvc = true;    // the decoder's view: length-prefixed, or a byte stream
    int64_t trimmed = 0;
    PacketPtr out = makePacket();
    std::vector<uint8_t> rbsp;
    struct Unit {
        size_t offset;   // of the payload, after the length
        size_t length;
        size_t keep;     // bytes sent; `length` when whole
    };
    std::vector<Unit> units;

    void doubtSps(int id) {
        sps[size_t(id)] = {Slot::doubtful, nullptr};
        for (auto& p : pps)
            if (p.slot == Slot::known && p.value->spsId == id) p = {Slot::doubtful, nullptr};
    }

    template <class T>
    static bool define(ParamSlot<T>& slot, T value) {
        if (slot.slot == Slot::absent) {
            slot = {Slot::known, std::make_shared<const T>(std::move(value))};
            return true;
        }
        return slot.slot == Slot::known && slot.value->raw == value.raw;   // a repeat changes nothing
    }

    // Takes an SPS or PPS the decoder is about to read. False when its
    // reading here is in doubt: the ids it touches are doubtful from now on
    // (or everything is, when not even the id could be read).
    bool noteParameterSet(const uint8_t* nal, size_t n, bool stripZeros) {
        unescape(nal, n, rbsp);
        const int64_t bits = payloadBits(rbsp, stripZeros);
        if (bits <= 0) return true;   // the decoder skips the unit
        const bool isSps = (nal[0] & 0x1f) == 7;
        int id = -1;
        try {
            BitReader r(rbsp, bits);
            r.bits(8);
            if (isSps) {
                Sps s = readSps(r, id);
                s.raw.assign(nal, nal + n);
                if (define(sps[size_t(id)], std::move(s))) return true;
                doubtSps(id);
                return false;
            }
            Pps p;
            const uint32_t ppsId = r.ue(kCode);
            if (ppsId >= kPpsCount) throw Unreadable{};
            id = int(ppsId);
            const uint32_t spsId = r.ue(kShortCode);
            if (spsId >= kSpsCount || sps[spsId].slot != Slot::known) throw Unreadable{};
            p.spsId = int(spsId);
            p.sps = sps[spsId].value;
            readPpsBody(r, p);
            p.raw.assign(nal, nal + n);
            if (define(pps[size_t(id)], std::move(p))) return true;
        } catch (const Unreadable&) {
            if (id < 0) {
                active = false;
                return false;
            }
            if (isSps) {
                doubtSps(id);
                return false;
            }
        }
        pps[size_t(id)] = {Slot::doubtful, nullptr};
        return false;
    }

    // Where the decoder's reading of a slice header ends, in bits; throws
    // Unreadable where that is not certain.
    int64_t sliceHeaderEnd(BitReader& r, int nalType, int refIdc) const {
        r.bits(8);
        r.ue(kLongCode);   // first_mb_in_slice
        uint32_t type = r.ue(kShortCode);
        if (type > 9) throw Unreadable{};
        if (type > 4) type -= 5;
        const bool b = type == kSliceB, intra = type == kSliceI || type == kSliceSI;
        const bool p = type == kSliceP || type == kSliceSP;
        if (nalType == 5 && !intra) throw Unreadable{};
        const uint32_t ppsId = r.ue(kCode);
        if (ppsId >= kPpsCount || pps[ppsId].slot != Slot::known) throw Unreadable{};
        const Pps& pp = *pps[ppsId].value;
        const Sps& sp = *pp.sps;
        r.bits(sp.log2MaxFrameNum);
        bool field = false;
        if (!sp.frameMbsOnly && r.bit()) {
            field = true;
            r.bit();   // bottom_field_flag
        }
        if (nalType == 5) r.ue(kLongCode);   // idr_pic_id
        if (sp.pocType == 0) {
            r.bits(sp.log2MaxPocLsb);
            if (pp.picOrderPresent && !field) r.se(kCode);
        }
        if (sp.pocType == 1 && !sp.deltaPicOrderAlwaysZero) {
            r.se(kCode);
            if (pp.picOrderPresent && !field) r.se(kCode);
        }
        if (pp.redundantPicCount) r.ue(kCode);
        if (b) r.bit();   // direct_spatial_mv_pred_flag
        uint32_t refCount[2] = {pp.refCount[0], pp.refCount[1]};
        if (!intra) {
            if (r.bit()) {
                refCount[0] = r.ue(kCode) + 1;
                refCount[1] = b ? r.ue(kCode) + 1 : 1;
            }
            const uint32_t max = field ? 32 : 16;
            if (refCount[0] > max || (b && refCount[1] > max)) throw Unreadable{};
            for (int list = 0; list < (b ? 2 : 1); ++list) {
                if (!r.bit()) continue;   // no reordering of this list
                for (uint32_t index = 0;; ++index) {
                    const uint32_t op = r.ue(kShortCode);
                    if (op == 3) break;
                    if (index >= refCount[list] || op > 2) throw Unreadable{};
                    r.ue(kLongCode);
                }
            }
        }
        if ((pp.weightedPred && p) || (pp.weightedBipredIdc == 1 && b)) {
            r.ue(kShortCode);
            if (sp.chromaFormatIdc) r.ue(kShortCode);
            for (int list = 0; list < (b ? 2 : 1); ++list) {
                for (uint32_t i = 0; i < refCount[list]; ++i) {
                    if (r.bit()) readWeight(r);
                    if (sp.chromaFormatIdc && r.bit()) {
                        readWeight(r);
                        readWeight(r);
                    }
                }
            }
        }
        if (refIdc) {   // reference picture marking
            if (nalType == 5) {
                r.bits(2);
            } else if (r.bit()) {
                bool ended = false;
                for (int i = 0; i < 66 && !ended; ++i) {
                    const uint32_t op = r.ue(kShortCode);
                    if (op == 1 || op == 3) r.ue(kLongCode);
                    if (op == 2 || op == 3 || op == 4 || op == 6) {
                        const uint32_t arg = r.ue(kShortCode);
                        if (arg >= 32 || (arg >= 16 && !(op == 4 && arg == 16) && !(op == 2 && field)))
                            throw Unreadable{};
                    }
                    if (op > 6) throw Unreadable{};
                    ended = op == 0;
                }
                if (!ended) throw Unreadable{};
            }
        }
        if (!intra && pp.cabac && r.ue(kShortCode) > 2) throw Unreadable{};
        r.se(kCode);   // slice_qp_delta
        if (type == kSliceSP) r.bit();
        if (type == kSliceSP || type == kSliceSI) r.se(kCode);
        if (pp.deblockingControl) {
            const uint32_t idc = r.ue(kShortCode);
            if (idc > 2) throw Unreadable{};
            if (idc != 1) {
                r.se(kCode);
                r.se(kCode);
            }
        }
        return r.position();
    }

    // Bytes of a slice NAL unit to send: all of them, or its header and a few more.
    size_t sliceKeep(const uint8_t* nal, size_t n) {
        unescape(nal, std::min(n, kHeaderWindow), rbsp);
        int64_t headerBits = 0;
        try {
            BitReader r(rbsp, int64_t(rbsp.size()) * 8);
            headerBits = sliceHeaderEnd(r, nal[0] & 0x1f, (nal[0] >> 5) & 3);
        } catch (const Unreadable&) {
            return n;
        }
        // The byte holding the header's last bit is kept whole: for CABAC its
        // remaining bits are the alignment ones.
        const size_t keep = escapedLength(nal, n, size_t(headerBits + 7) / 8);
        // The dropped bytes must hold the original stop bit, so that the
        // decoder reads the kept ones as payload either way.
        if (keep + sizeof kSliceEnd >= n || std::all_of(nal + keep, nal + n, [](uint8_t v) { return v == 0; })) return n;
        return keep;
    }
};

H264TimingTrimmer::H264TimingTrimmer(std::unique_ptr<State> state) : state_(std::move(state)) {}
H264TimingTrimmer::~H264TimingTrimmer() = default;

std::unique_ptr<H264TimingTrimmer> H264TimingTrimmer::create(const AVCodecParameters* par) {
    const uint8_t* data = par->extradata;
    const size_t size = par->extradata_size > 0 ? size_t(par->extradata_size) : 0;
    // avcC with 4-byte lengths: the decoder's guess between length prefixes
    // and start codes, mirrored in trim(), is made for those only.
    if (par->codec_id != AV_CODEC_ID_H264 || !data || size < 7 || data[0] != 1 || (data[4] & 3) != 3) return nullptr;
    auto state = std::make_unique<State>();
    const uint8_t* p = data + 6;
    const uint8_t* const end = data + size;
    // The SPS and PPS lists; anything the decoder might take otherwise than
    // we do (it retries a failing one on other bits) means no trimming.
    auto readList = [&](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (end - p < 2) return false;
            const size_t length = size_t(p[0]) << 8 | p[1];
            if (length < 2 || length > size_t(end - p) - 2) return false;
            const uint8_t* nal = p + 2;
            p += 2 + length;
            if ((nal[0] & 0x80) || hasStartCodePattern(nal, length)) return false;
            const int type = nal[0] & 0x1f;
            if ((type == 7 || type == 8) && !state->noteParameterSet(nal, length, true)) return false;
        }
        return true;
    };
    if (!readList(data[5] & 0x1fu) || p >= end || !readList(*p++)) return nullptr;
    return std::unique_ptr<H264TimingTrimmer>(new H264TimingTrimmer(std::move(state)));
}

const AVPacket* H264TimingTrimmer::trim(const AVPacket* in) {
    State& s = *state_;
    if (!s.active || !in->data || in->size <= 0) return in;
    const uint8_t* const buf = in->data;
    const size_t size = size_t(in->size);
    // A new or in-band decoder configuration: the decoder rereads its lists.
    if (av_packet_get_side_data(in, AV_PKT_DATA_NEW_EXTRADATA, nullptr) || (s.isAvc && buf[0] == 1)) {
        s.active = false;
        return in;
    }
    if (size > 8 && readBE32(buf) == 1 && readBE32(buf + 5) > size) s.isAvc = false;
    else if (size > 3 && readBE32(buf) > 1 && readBE32(buf) <= size) s.isAvc = true;
    // Only packets that split cleanly into length-prefixed units are followed.
    s.units.clear();
    for (size_t pos = 0; s.isAvc && pos < size;) {
        const uint32_t length = size - pos > 4 ? readBE32(buf + pos) : 0;
        if (length == 0 || length > size - pos - 4 || hasStartCodePattern(buf + pos + 4, length)) {
            s.isAvc = false;
            break;
        }
        s.units.push_back({pos + 4, length, length});
        pos += 4 + length;
    }
    if (!s.isAvc) {
        s.active = false;
        return in;
    }
    size_t outSize = 0;
    int64_t cut = 0;
    for (size_t k = 0; k < s.units.size(); ++k) {
        State::Unit& u = s.units[k];
        const uint8_t* nal = buf + u.offset;
        const int type = nal[0] & 0x1f;
        if (!(nal[0] & 0x80)) {   // the decoder skips units with the forbidden bit set
            if (type == 7 || type == 8) {
                // The decoder keeps trailing zero bytes of a unit followed by 00 00 01 E0.
                const size_t next = u.offset + u.length;
                const bool stripZeros = !(size - next >= 4 && readBE32(buf + next) == 0x000001E0);
                if (!s.noteParameterSet(nal, u.length, stripZeros) && !s.active) return in;
            } else if ((type == 1 || type == 5) &&
                       // The next four bytes of a unit ending in zero decide whether the decoder
                       // keeps that zero (see above): they must stay as they are.
                       (k == 0 || buf[s.units[k - 1].offset + s.units[k - 1].length - 1] != 0)) {
                u.keep = s.sliceKeep(nal, u.length);
            }
        }
        if (u.keep < u.length) ++cut;
        outSize += 4 + (u.keep < u.length ? u.keep + sizeof kSliceEnd : u.length);
    }
    if (cut == 0) return in;
    AVPacket* out = s.out.get();
    av_packet_unref(out);
    if (av_new_packet(out, int(outSize)) < 0 || av_packet_copy_props(out, in) < 0) {
        av_packet_unref(out);
        return in;   // the state above holds for the whole packet as well
    }
    uint8_t* w = out->data;
    for (const State::Unit& u : s.units) {
        const bool trimmed = u.keep < u.length;
        const uint32_t length = uint32_t(trimmed ? u.keep + sizeof kSliceEnd : u.length);
        const uint8_t prefix[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
        std::memcpy(w, prefix, 4);
        std::memcpy(w + 4, buf + u.offset, trimmed ? u.keep : u.length);
        w += 4 + (trimmed ? u.keep : u.length);
        if (trimmed) {
            std::memcpy(w, kSliceEnd, sizeof kSliceEnd);
            w += sizeof kSliceEnd;
        }
    }
    s.trimmed += cut;
    return out;
}

void H264TimingTrimmer::stop() { state_->active = false; }
int64_t H264TimingTrimmer::trimmedSlices() const { return state_->trimmed; }

}  // namespace velmora::media_detail
