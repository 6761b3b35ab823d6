#pragma once
// The script editor of the Script Center panes: plain text (no rich text, no spell checking) in
// Helvetica 12 with a 30-point gutter on the left that numbers the logical lines. A line that
// wraps carries one number, level with its first visual line. While the editor has the focus
// (the user is editing), an empty text shows the number 1 and the empty line after a final line
// feed shows its number; otherwise neither does. Main thread only.
#include <QList>
#include <QPlainTextEdit>

class QRSCRulerView;

class QRSCEditorView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int RulerThickness = 30;

    explicit QRSCEditorView(QWidget* parent = nullptr);

    // One number of the gutter: the line number and the top of its first visual line, in the
    // gutter's coordinates.
    struct Label {
        int number = 0;
        int top = 0;
        bool operator==(const Label&) const = default;
    };
    // The numbers the gutter shows now, top to bottom (only the lines in view).
    QList<Label> rulerLabels() const;
    // Whether the user is editing the text (the editor has the focus).
    bool isEditing() const;

    // The whole text as plain text; setString2 replaces it, turning CR LF and lone CR into LF so
    // that the numbers follow the lines the script sees.
    QString string2() const;
    void setString2(const QString& text);

    QRSCRulerView* gutterView() const { return m_gutter; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    friend class QRSCRulerView;
    void paintRuler(QPaintEvent* event);

    QRSCRulerView* m_gutter;
    bool m_editing = false;
};

// The gutter beside a QRSCEditorView: draws the numbers right-aligned 2 points from the text, in
// a 9-point font, dark gray, and no marks.
class QRSCRulerView : public QWidget {
    Q_OBJECT
public:
    explicit QRSCRulerView(QRSCEditorView* editor);
    QSize sizeHint() const override { return {QRSCEditorView::RulerThickness, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRSCEditorView* m_editor;
};
