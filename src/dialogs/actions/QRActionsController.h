#pragma once
// The action editor sheet: creates or edits one action rule (a description, an on/off switch,
// the connection profile it applies to, the event that triggers it, conditions with an all/any
// choice, and responses) and hands the finished rule to the action manager: a new rule is added,
// an edited one is replaced by a new rule with the same identifier, so the rule in the list is
// never changed. A window-modal dialog over the main window; main thread only.

#include "QRAction.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRActionConditionRow;
class QRActionManager;
class QRActionPopUp;
class QRActionResponseRow;
class QRActionRow;
class QRActionRowList;
class QRSoundListController;
struct QRSpeechVoiceList;
class QStandardItemModel;
class QuorPreferences;

class QRActionsController : public QDialog {
    Q_OBJECT
public:
    // Opens the sheet over parent for a new rule (action null) or to edit action; it deletes
    // itself when it closes.
    static QRActionsController* open(QWidget* parent, QRActionManager* manager, const QRActionPtr& action);

    // The sheet before it is filled: the profiles come from preferences; a new rule starts on
    // the profile named currentConnection (all connections when it names none).
    QRActionsController(QWidget* parent, QRActionManager* manager, QuorPreferences* preferences,
                        const QString& currentConnection);
    ~QRActionsController() override;

    // The rule to edit; call before fillSheet.
    void setEditAction(const QRActionPtr& action);
    bool editingMode() const { return m_editingMode; }
    // Fills the controls once: the profiles, events and menus, then the rule being edited or the
    // first rows of a new one.
    void fillSheet();

    // --- Which kinds an event allows -------------------------------------------------------------
    // An event outside 10 to 22 allows every kind.
    static bool validateCondition(int kind, int event);
    static bool validateAction(int kind, int event);
    // -1 when none.
    static int firstValidConditionForEvent(int event);
    // The first response kind up to the stop kind that the event allows and that has no row yet
    // or may have several; -1 when none.
    int firstValidActionForEvent(int event) const;
    static bool allowDuplicateForCondition(int kind);
    static bool allowDuplicateForAction(int kind);
    int numberOfConditionViewWithTag(int kind) const;
    int numberOfActionViewWithTag(int kind) const;
    // Whether a row's kind pop-up offers kind for the selected event.
    bool validateConditionItem(int kind) const;
    bool validateActionItem(int kind) const;

    // --- Controls ---------------------------------------------------------------------------------
    QRActionRowList* conditionsList() const { return m_conditions; }
    QRActionRowList* responsesList() const { return m_responses; }
    QRActionPopUp* eventsPopUp() const { return m_eventsPopUp; }
    QRActionPopUp* connectionsPopUp() const { return m_connectionsPopUp; }
    QRActionPopUp* anyAllPopUp() const { return m_anyAllPopUp; }
    QLineEdit* descriptionField() const { return m_descriptionField; }
    QCheckBox* activeSwitch() const { return m_activeSwitch; }
    QStandardItemModel* soundMenu() const { return m_soundMenu; }
    // "Default", a separator, the installed voices with their languages (QRVoicePopUp's roles),
    // the default voice's language first: listed off the main thread once the first speak row is
    // made, an item saying so meanwhile.
    QStandardItemModel* voiceMenu() const { return m_voiceMenu; }
    // The alert or message on show, if any (tests).
    QMessageBox* alert() const { return m_alert; }
    // The sound list editor while "Add/Remove..." has it open (tests).
    QRSoundListController* soundList() const;

    // The events pop-up changed: rows of kinds the new event does not allow go.
    void eventChanged();
    // Builds the rule and hands it to the manager, or shows why it cannot.
    void okAction();
    void cancelAction();
    // The sound menu's "Add/Remove..." item: opens the sound list editor over the sheet.
    void addOrRemoveSound();
    // Rebuilds the sound menu in place; every play-sound row keeps the sound it shows when the
    // sound is still there. Called on "SoundsDidChange".
    void populateSoundMenu();

    // The sound files the sound menu lists (paths, each file name once), in menu order: the
    // system's (the program's resources, then the system trees), then the user's.
    static QStringList systemSoundFiles();
    static QStringList userSoundFiles();

private:
    void buildLayout();
    QWidget* buildHeader();
    void populateConnections();
    void populateVoiceMenu();
    void fillVoiceMenu(const QRSpeechVoiceList& list);
    void initForDefaultAction();
    void initForEditingAction();
    void fillConditions(const QRAction& action);
    void fillResponses(const QRAction& action);
    // Fits the window to its lists and keeps the keyboard's order the order on screen.
    void rowsDidChange();

    QRActionConditionRow* newConditionOfType(int kind);
    QRActionResponseRow* newActionOfType(int kind);
    void addCondition(QRActionRow* below);
    void addAction(QRActionRow* below);
    void removeCondition(QRActionRow* row);
    void removeAction(QRActionRow* row);
    void conditionChanged(QRActionRow* row, int kind);
    void actionChanged(QRActionRow* row, int kind);
    void pruneConditions(int event);
    void pruneResponses(int event);

    std::shared_ptr<QRAction> buildAction();
    bool addConditions(QRAction& action) const;
    void addResponses(QRAction& action) const;
    void showAlert(const QString& title, const QString& text);

    QRActionManager* m_manager;
    QuorPreferences* m_preferences;
    QString m_currentConnection;
    bool m_editingMode = false;
    bool m_filled = false;
    bool m_voicesListed = false;
    QRActionPtr m_action;

    QLineEdit* m_descriptionField = nullptr;
    QCheckBox* m_activeSwitch = nullptr;
    QRActionPopUp* m_connectionsPopUp = nullptr;
    QRActionPopUp* m_eventsPopUp = nullptr;
    QRActionPopUp* m_anyAllPopUp = nullptr;
    QRActionRowList* m_conditions = nullptr;
    QLabel* m_exeLabel = nullptr;
    QRActionRowList* m_responses = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QStandardItemModel* m_soundMenu = nullptr;
    QStandardItemModel* m_voiceMenu = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QRSoundListController> m_soundList;
};
