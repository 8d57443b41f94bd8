#pragma once
// A one-line plain-text label that shortens its text to its width and shows
// the whole text as a tool tip. A part at its end can be kept whole (a time
// is never cut inside).

#include <functional>

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace velmora {

// A file name shortened to `width` as measured by `宽度`: a name that fits is
// never cut; otherwise the stem loses its middle, keeping most of its start
// and the last few characters of its end, and the extension stays whole
// ("shaky_w…ay.mp4"), so that names alike at one end still differ. A name
// without a short extension, or with no room for one, is cut the same way
// as a whole. Cuts fall between characters as the user sees them, never
// inside one.
QString 省略文件名(const QString& name, int width, const std::function<int(const QString&)>& 宽度);
QString 省略文件名(const QString& name, const QFontMetrics& fm, int width);

class 省略标签 : public QLabel {
public:
    explicit 省略标签(Qt::TextElideMode 省略方式, QWidget* parent = nullptr);
    // For file names: shortened by 省略文件名 instead of the elide mode.
    void 按文件名省略();

    void 设置全文(const QString& 文本);
    // The last `保留尾部长度` characters are never shortened: the text
    // before them is, and they follow it whole.
    void 设置全文(const QString& 文本, qsizetype 保留尾部长度);
    // Where the text gives way; a reason such as "读取失败：源文件已损坏"
    // keeps its cause in view when cut in the middle.
    void 设置省略方式(Qt::TextElideMode 省略方式);
    // Whole text on as many lines as it needs instead of a cut one (a
    // reason the user must read whole).
    void 设置换行(bool 换行);
    const QString& 全文() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void elide();

    Qt::TextElideMode mode_;
    bool fileName_ = false;
    bool wrap_ = false;
    QString full_;
    qsizetype tail_ = 0;
};

}  // namespace velmora
