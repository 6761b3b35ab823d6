#pragma once
// What the plug-in manager tells the preferences window about the installed script plug-ins:
// their descriptive texts and information views. The manager's side implements this interface
// and registers it at start-up; while nothing is registered the window says the plug-in
// information is not available instead of claiming that no plug-in is installed. Main thread
// only.

#include <QList>
#include <QString>

class QWidget;

struct QRPlugInInfo {
    QString name;          // the bundle's name ("Server")
    QString displayName;
    QString comment;
    QString version;
    QString author;
    QString copyright;
};

class QRPlugInCatalogue {
public:
    virtual ~QRPlugInCatalogue() = default;
    // Every loaded plug-in, in the manager's order.
    virtual QList<QRPlugInInfo> plugIns() const = 0;
    // The information view of the plug-in of that name, owned by the plug-in; null when it has none.
    virtual QWidget* infoView(const QString& name) const = 0;

    static QRPlugInCatalogue* shared();
    // Registers (or with nullptr removes) the catalogue; it is kept without ownership.
    static void setShared(QRPlugInCatalogue* catalogue);
};
