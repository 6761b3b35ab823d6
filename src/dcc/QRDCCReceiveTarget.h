#pragma once
// Where a received file lands and what happens when it already exists: the decision a receiving
// transfer makes before it runs, from the preferences AutoAcceptDCCRecv, DCCAutoReceiveOperation
// and DCCManuallyReceiveOperation and, when they say so, from the user (an alert with Overwrite,
// Choose folder... and Resume, and a save panel).
//
// The offered name never chooses the place: it is reduced to a plain base name, the target stays
// inside the receive folder, a symbolic link planted there is never followed by an automatic
// operation, and every new file is claimed atomically (O_EXCL), so two receives never share one.
// A file another transfer of this program is receiving into is never overwritten, resumed or
// removed: while that transfer runs, an offer of the same name is stored under a new name.
//
// Called on the thread of whoever starts the transfer (a connection thread, a script thread, the
// main thread); the user's answers come through QRDCCUserPrompts, which marshals to the windows.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// What the DCC layer asks of the user; the application implements it and registers it once
// (setShared); tests register a fake. With nothing registered nobody is asked: an alert becomes
// an error line of the transfer and a question is answered "refuse".
class QRDCCUserPrompts {
public:
    enum class ExistingFileAnswer { Overwrite, ChooseFolder, Resume, Cancel };
    virtual ~QRDCCUserPrompts() = default;
    // "File %@ already exists!" with "Overwrite" (default), "Choose folder..." and "Resume".
    virtual ExistingFileAnswer askExistingFile(const QString& path) = 0;
    // A save panel on folder with name; an empty path when cancelled.
    virtual QString chooseSavePath(const QString& folder, const QString& name) = 0;
    // A critical alert titled "Error!!".
    virtual void alert(const QString& text) = 0;
    // Opens a received file with the desktop's opener (only when the user turned that on).
    virtual void openFile(const QString& path) = 0;

    static QRDCCUserPrompts* shared();
    static void setShared(QRDCCUserPrompts* prompts);
};

struct QRDCCReceiveTarget {
    // In: the folder and the name (the name is made safe by check()), and the size the offer
    // announced (none: the offer named no size), by which a larger file there is not the same.
    QString directory;
    QString fileName;
    std::optional<quint64> offeredSize{};
    // Out: the open file (-1 none), where writing starts, whether the peer is asked to resume.
    int fd = -1;
    quint64 offset = 0;
    bool resume = false;
    // A file check() made that nothing was written to yet (removed when the offer ends unused).
    bool created = false;
    // The path this target holds for its transfer (empty: none); see claim().
    QString claimedPath{};

    QString completePath() const { return directory + u'/' + fileName; }

    // Decides and opens; false when the transfer must not run. alertLine shows an alert's text
    // when no prompts are registered. Operations: auto (on) 0 overwrite, 1 resume, 2 refuse,
    // 3 new name; manual (off) 0 refuse, 1 overwrite, 2 ask, anything else overwrite in place.
    bool check(bool autoAccept, int autoOperation, int manualOperation,
               const std::function<void(const QString&)>& alertLine);
    // Closes the file; a file made by check() that is still empty is removed. Gives up the claim.
    void discardUnused();
    // Gives up the claim on the path (the transfer that held it has ended).
    void release();
    // Marks path as being received into; false when another transfer holds it already.
    static bool claim(const QString& path);
    static void unclaim(const QString& path);

private:
    bool decide(bool autoAccept, int autoOperation, int manualOperation,
                const std::function<void(const QString&)>& alertLine);
    // Claims path for this target, giving up any earlier claim; false when it is taken.
    bool hold(const QString& path);
    // A new file of the name with "-N" after its stem, claimed and made; false when none can be.
    bool takeNewName(const std::function<void(const QString&)>& alert);
};
