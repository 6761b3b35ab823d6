#pragma once
// One variable reference as the script text names it (%name, %name{key}, %name[3], %name[]# ...):
// the store it lives in, its name, the form and the value found when it was read. Filled by
// QRUserParser::lookupDataType; a frame's thread only.
#include "QRDataContainer.h"
#include <QString>
#include <optional>

struct QRDataType {
    enum Kind : int {
        None = 0,            // "%" with no name
        Scalar = 1,          // %name
        Dictionary = 2,      // %name{}
        DictionaryEntry = 3, // %name{key}
        DictionaryKeys = 4,  // %name{}@
        DictionaryCount = 5, // %name{}#
        Array = 6,           // %name[]
        ArrayElement = 7,    // %name[index]
        ArrayCount = 8,      // %name[]#
    };

    QString name;
    QString key;
    quint32 index = 0;
    std::optional<QString> value;    // the scalar, entry or element; nullopt when missing
    QRDataContainerPtr container;    // the store the name lives in
    bool dictionaryExists = false;   // the dictionary of that name existed when read
    bool arrayExists = false;        // the array of that name existed when read
    Kind kind = None;
};
