#pragma once
// The small pale-yellow view that tells about a user when the mouse rests on them: the picture
// (from the address book, else a default one), nick and real name beside it, user@host and hop
// count below. Main thread only.

#include <QImage>
#include <QTextDocument>
#include <QWidget>

class IRCUser;

class QRToolTipView : public QWidget {
    Q_OBJECT
public:
    explicit QRToolTipView(QWidget* parent = nullptr);

    // Fills the view for user, sizes its window and redisplays.
    void showInfoForUser(const IRCUser& user);
    // The content size for blocks of the given sizes: the wider of first + 63 and second + 10;
    // the taller of 48 and first, plus second, plus 15.
    static QSize contentSize(QSizeF first, QSizeF second);
    QString firstBlockText() const { return m_first.toPlainText(); }
    QString secondBlockText() const { return m_second.toPlainText(); }
    const QImage& userImage() const { return m_image; }
    // The address book's picture data shown; empty when the default picture is.
    const QByteArray& userPictureData() const { return m_pictureData; }
    static QImage defaultUserImage();
    // Hides the view when the mouse leaves widget.
    void hideWhenLeaving(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextDocument m_first;
    QTextDocument m_second;
    QImage m_image;
    QByteArray m_pictureData;
    QColor m_background = QColor::fromRgbF(1.0f, 1.0f, 0.79215f);
};
