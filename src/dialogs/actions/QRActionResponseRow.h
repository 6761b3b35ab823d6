#pragma once
// A response row of the action editor: the controls of its kind (texts, pop-ups, a colour well,
// a check box, a file choice), filled from a stored response and turned back into one. The sound
// and voice pop-ups show the editor's shared sound and voice menus. Main thread only.

#include "QRActionRow.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRActionColorWell;
class QRActionPopUp;
class QRActionResponse;
class QStandardItemModel;

class QRActionResponseRow : public QRActionRow {
    Q_OBJECT
public:
    // The role of the sound menu's item that opens the sound list (it has no file name).
    static constexpr int AddRemoveSoundRole = Qt::UserRole + 1;
    // The highlight colour of a new highlight row.
    static QColor defaultHighlightColor() { return QColor(255, 200, 0); }

    // A row of kind (1100 to 1116) with empty texts and the first item of each pop-up. The
    // play-sound row shows soundMenu and the speak row voiceMenu; neither is owned.
    QRActionResponseRow(int kind, QStandardItemModel* soundMenu, QStandardItemModel* voiceMenu,
                        QWidget* parent = nullptr);

    // Shows the settings of a stored response of the row's kind. A sound or voice that is not
    // in its menu leaves the pop-up as it is; a voice asked for while the voices are still being
    // listed is kept, shown once they are (voicesListed) and stored meanwhile.
    void fill(const QRActionResponse& response);
    // The voice menu has its voices now.
    void voicesListed();
    // The response the row stands for, or nothing when its values are incomplete (an empty
    // text, no colour, no sound chosen) or it is the stop row, which adds no response.
    std::optional<QRActionResponse> response() const;

    // The text field that shows the local variables' tool tip, or null for kinds without one.
    QLineEdit* variablesField() const;

Q_SIGNALS:
    // The sound menu's "Add/Remove..." item was chosen.
    void addOrRemoveSoundRequested();

private:
    void buildControls();
    void buildHighlight();
    QLineEdit* addTextField(const char* name, const QString& placeholder, int stretch = 1);
    QRActionPopUp* addIndexPopUp(const char* name, const QStringList& titles);
    QComboBox* addMenuPopUp(const char* name, QStandardItemModel* menu, QComboBox* popUp = nullptr);
    void chooseUserScriptPath();

    QStandardItemModel* m_soundMenu;
    QStandardItemModel* m_voiceMenu;
    QRActionColorWell* m_colorWell = nullptr;
    QRActionPopUp* m_stylePopUp = nullptr;
    QRActionPopUp* m_indexPopUp = nullptr; // ban mask or attention type, by index
    QComboBox* m_menuPopUp = nullptr;      // sound or voice
    std::optional<QString> m_wantedVoice;  // the rule's voice while the voices are listed
    QLineEdit* m_firstField = nullptr;     // message, nick, reason, script, text to speak, path
    QLineEdit* m_secondField = nullptr;    // the message or notice text after a nick
    QCheckBox* m_stickyBox = nullptr;
    QPushButton* m_chooseButton = nullptr;
};
