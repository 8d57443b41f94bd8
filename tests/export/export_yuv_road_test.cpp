// The YUV road of the export renderer against the BGRA road: the same
// source frame and matrix rendered both ways, the BGRA picture converted to
// the encoder's YUV by the writer's own converter, before any encoding.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "export/导出帧流水线.h"
#include "export/离线稳定渲染器.h"
#include "platform/media/bgra_converter.h"
#include "platform/media/video_reader.h"
#include "platform/media/video_writer.h"
#include "export_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using media_detail::YuvFromBgraConverter;

VideoFrame frameOf(const fs::path& clip, VideoReadMode mode, int index) {
    VideoReadOptions o;
    o.mode = mode;
    VideoReader reader(clip, o);
    for (int i = 0;; ++i) {
        auto f = reader.next();
        if (!f) throw std::runtime_error("the clip is too short");
        if (i == index) return std::move(*f);
    }
}

// The BGRA picture as the writer hands it to the encoder.
Yuv420Picture encoderYuv(const cv::Mat& bgra, const VideoColour& colour) {
    const int named = av_color_space_from_name(colour.matrix->c_str());
    YuvFromBgraConverter converter(bgra.cols, bgra.rows, AV_PIX_FMT_YUV420P, static_cast<AVColorSpace>(named), 1,
                                   colour.range == std::optional<std::string>("pc"));
    media_detail::FramePtr frame = media_detail::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = bgra.cols;
    frame->height = bgra.rows;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    converter.convert(bgra, frame.get());
    Yuv420Picture p;
    const cv::Size c(bgra.cols / 2, bgra.rows / 2);
    p.y = cv::Mat(bgra.size(), CV_8UC1, frame->data[0], size_t(frame->linesize[0])).clone();
    p.u = cv::Mat(c, CV_8UC1, frame->data[1], size_t(frame->linesize[1])).clone();
    p.v = cv::Mat(c, CV_8UC1, frame->data[2], size_t(frame->linesize[2])).clone();
    return p;
}

double meanDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_L1) / double(a.total()); }

// Clips x matrices: identity (copy), rotation with zoom and shift,
// perspective, and a shrink that leaves the top left corner uncovered.
// The quarter-turned clip is turned inside the same warp. Measured: Y
// differs by about 1.1 levels on average even for the identity (the BGRA
// round trip's rounding), U and V by at most 0.23 upright and 0.55 turned
// (the BGRA road turns nearest-neighbour chroma, which then sits half a
// sample off); exchanged U and V planes differ by 6 to 16 levels.
TEST(ExportYuvRoad, PlanesMatchTheBgraRoadConvertedByTheWriter) {
    const auto about = [](double w, double h, double degrees, double zoom, double dx, double dy) {
        const double r = degrees * CV_PI / 180, c = std::cos(r) * zoom, s = std::sin(r) * zoom;
        目标稳定仿射变换 m;
        m.a = c;
        m.b = s;
        m.c = -s;
        m.d = c;
        m.tx = w / 2 - c * w / 2 + s * h / 2 + dx;
        m.ty = h / 2 - s * w / 2 - c * h / 2 + dy;
        return m;
    };
    struct Matrix {
        const char* name;
        bool border;
        目标稳定仿射变换 (*make)(double w, double h, decltype(about)&);
    };
    const Matrix matrices[] = {
        {"identity", false, [](double, double, decltype(about)&) { return 目标稳定仿射变换::单位; }},
        {"rotate-zoom-shift", false, [](double w, double h, decltype(about)& f) { return f(w, h, 3, 1.12, 4.3, -2.6); }},
        {"perspective", false,
         [](double w, double h, decltype(about)& f) {
             auto m = f(w, h, -1.5, 1.15, -3.2, 1.7);
             m.m13 = 4e-5;
             m.m23 = -3e-5;
             return m;
         }},
        {"border", true, [](double w, double h, decltype(about)& f) { return f(w, h, 0, 0.8, 30.5, 20.25); }},
    };
    for (const char* name : {"shaky_box.mp4", "box.mp4", "cup.mp4", "box_rot90.mov"}) {
        const fs::path clip = test::dataFile(name);
        const VideoReader probe(clip);
        const VideoStreamInfo& stream = probe.stream();
        const VideoColour colour = colourOf(stream);
        ASSERT_EQ(选择导出像素通路(stream, colour, false), 导出像素通路::YUV) << name;
        const VideoFrame yuvFrame = frameOf(clip, VideoReadMode::yuv420, 12);
        const VideoFrame bgraFrame = frameOf(clip, VideoReadMode::bgra, 12);
        ASSERT_TRUE(yuvFrame.yuv) << name;
        for (const Matrix& mc : matrices) {
            SCOPED_TRACE(std::string(name) + " " + mc.name);
            const double w = stream.displayWidth(), h = stream.displayHeight();
            const 目标稳定仿射变换 m = mc.make(w, h, about);
            离线稳定渲染器 yuvRenderer(w, h), bgraRenderer(w, h);
            const Yuv420Picture direct = yuvRenderer.渲染YUV(*yuvFrame.yuv, stream.transform, m);
            const Yuv420Picture viaBgra = encoderYuv(bgraRenderer.渲染(bgraFrame.bgra, stream.transform, m), colour);
            ASSERT_EQ(direct.y.size(), viaBgra.y.size());
            ASSERT_EQ(direct.u.size(), viaBgra.u.size());
            EXPECT_LE(meanDifference(direct.y, viaBgra.y), 1.5);
            EXPECT_LE(meanDifference(direct.u, viaBgra.u), 0.75);
            EXPECT_LE(meanDifference(direct.v, viaBgra.v), 0.75);
            RecordProperty(std::string(name) + "/" + mc.name,
                           cv::format("%.3f %.3f %.3f", meanDifference(direct.y, viaBgra.y),
                                      meanDifference(direct.u, viaBgra.u), meanDifference(direct.v, viaBgra.v)));
            if (mc.border) {
                // Limited-range black in both: Y 16, U and V 128.
                const cv::Rect corner(0, 0, 20, 14), chroma(0, 0, 10, 7);
                const auto off = [](const cv::Mat& m, int value) { return cv::countNonZero(m != value); };
                EXPECT_EQ(off(direct.y(corner), 16), 0);
                EXPECT_EQ(off(direct.u(chroma), 128), 0);
                EXPECT_EQ(off(direct.v(chroma), 128), 0);
                EXPECT_EQ(off(viaBgra.y(corner), 16), 0);
                EXPECT_EQ(off(viaBgra.u(chroma), 128), 0);
                EXPECT_EQ(off(viaBgra.v(chroma), 128), 0);
            }
        }
    }
}

// The BGRA road smears chroma edges itself, so it cannot show where the
// chroma samples sit. A half turn can: with the right shift it moves every
// chroma sample of the source exactly onto a left-sited output sample (the
// encoder's), for the source's own siting only (a sample sited half a pixel
// elsewhere would land between two and be interpolated). On sharp colour
// bars the chroma planes must come out as the source's, turned, sample for
// sample, and so must luma where the shift is whole; what no source reaches
// is black.
TEST(ExportYuvRoad, AHalfTurnMovesEachChromaSampleOntoAnother) {
    test::ScratchDir dir;
    const fs::path bars = dir / "bars.mp4";
    test::runCommand("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 3 -c:v libx264 -qp 0 "
                     "-pix_fmt yuv420p " + test::shellQuote(bars.string()));
    const VideoFrame frame = frameOf(bars, VideoReadMode::yuv420, 1);
    ASSERT_TRUE(frame.yuv);
    const int W = frame.width, H = frame.height;
    struct Case {
        const char* name;
        ChromaSiting siting;
        double ox, oy;   // the sample's place in continuous luma coordinates, as 2k + ox, 2l + oy
    };
    const auto expectTurned = [](const cv::Mat& from, const cv::Mat& got, int kx, int ky, int black) {
        int wrong = 0;
        for (int y = 0; y < got.rows; ++y)
            for (int x = 0; x < got.cols; ++x) {
                const int sx = kx - x, sy = ky - y;
                const bool inside = sx >= 0 && sx < from.cols && sy >= 0 && sy < from.rows;
                if (got.at<uchar>(y, x) != (inside ? from.at<uchar>(sy, sx) : black)) ++wrong;
            }
        return wrong;
    };
    for (const Case& c : {Case{"left", ChromaSiting::left, 0.5, 1}, Case{"centre", ChromaSiting::centre, 1, 1},
                          Case{"top left", ChromaSiting::topLeft, 0.5, 0.5}}) {
        SCOPED_TRACE(c.name);
        Yuv420Picture source = *frame.yuv;
        source.siting = c.siting;
        // x -> t - x: source chroma k lands on output chroma (t - o - left) / 2 - k.
        目标稳定仿射变换 m;
        m.a = m.d = -1;
        m.tx = W + c.ox + 0.5;
        m.ty = H + c.oy + 1;
        离线稳定渲染器 renderer(W, H);
        const Yuv420Picture out = renderer.渲染YUV(source, PreferredTransform{}, m);
        EXPECT_EQ(expectTurned(source.u, out.u, W / 2, H / 2, 128), 0);
        EXPECT_EQ(expectTurned(source.v, out.v, W / 2, H / 2, 128), 0);
        // Luma pixel i lands on t - 1 - i.
        if (m.tx == std::floor(m.tx) && m.ty == std::floor(m.ty)) {
            EXPECT_EQ(expectTurned(source.y, out.y, int(m.tx) - 1, int(m.ty) - 1, 16), 0);
        }
    }
}

// Which road a source takes: 8-bit 4:2:0 whose colour the writer keeps goes
// YUV; HDR 10-bit, a colour conversion or a final scaling keep the BGRA road.
TEST(ExportYuvRoad, OnlySourcesNeedingNoConversionTakeIt) {
    VideoStreamInfo sd;
    sd.codedWidth = 640;
    sd.codedHeight = 480;
    sd.pixelFormat = "yuv420p";
    VideoStreamInfo hd = sd;
    hd.codedWidth = 1920;
    hd.codedHeight = 1080;
    VideoStreamInfo full = hd;
    full.pixelFormat = "yuvj420p";
    VideoStreamInfo hdr = hd;
    hdr.pixelFormat = "yuv420p10le";
    hdr.colorMatrix = "bt2020nc";
    VideoStreamInfo bt2020 = hd;
    bt2020.colorMatrix = "bt2020nc";
    const VideoColour bt709{{}, {}, std::string("bt709"), {}};
    struct Case {
        const char* name;
        VideoStreamInfo stream;
        VideoColour colour;
        bool scaled;
        导出像素通路 road;
    };
    const Case cases[] = {
        {"sd as it describes itself", sd, colourOf(sd), false, 导出像素通路::YUV},
        {"hd as it describes itself", hd, colourOf(hd), false, 导出像素通路::YUV},
        {"full range kept", full, colourOf(full), false, 导出像素通路::YUV},
        {"full range into limited", full, bt709, false, 导出像素通路::BGRA},
        {"sd into bt709", sd, bt709, false, 导出像素通路::BGRA},
        {"bt2020 into bt709", bt2020, bt709, false, 导出像素通路::BGRA},
        {"10-bit hdr", hdr, colourOf(hdr), false, 导出像素通路::BGRA},
        {"scaled", hd, colourOf(hd), true, 导出像素通路::BGRA},
    };
    for (const Case& c : cases)
        EXPECT_EQ(选择导出像素通路(c.stream, c.colour, c.scaled), c.road) << c.name;
}

}  // namespace
}  // namespace velmora
