#pragma once
// A one-line plain-text label that shortens its text to its width and shows
// the whole text as a tool tip. A part at its end can be kept whole (a time
// is never cut inside).

#include <functional>

#include <QLabel>
#include <QString>
#include <QStringList>

class QFontMetrics;

namespace velmora {

// A file name shortened to `width` as measured by `宽度`: a name that fits is
// never cut; otherwise the stem loses its middle, keeping most of its start
// and the last few characters of its end, and the extension stays whole
// ("shaky_w…ay.mp4"), so that names alike at one end still differ. A name
// without a short extension, or with no room for one, is cut the same way
// as a whole. Cuts fall between characters as the user sees them, never
// inside one. Where the cut could read like a cut of one of `其他名称` (the
// names shown beside it), it keeps instead the part where they differ, when
// some cut of the same length can ("ho…A_final.mp4" beside "…B_final.mp4").
QString 省略文件名(const QString& name, int width, const std::function<int(const QString&)>& 宽度,
                 const QStringList& 其他名称 = {});
QString 省略文件名(const QString& name, const QFontMetrics& fm, int width, const QStringList& 其他名称 = {});

class 省略标签 : public QLabel {
public:
    explicit 省略标签(Qt::TextElideMode 省略方式, QWidget* parent = nullptr);
    // For file names: shortened by 省略文件名 instead of the elide mode.
    void 按文件名省略();
    // The names shown beside this one, which its cut must not read like.
    void 设置其他名称(const QStringList& 名称);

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
    QStringList others_;
    qsizetype tail_ = 0;
};

}  // namespace velmora
