#pragma once
// The assignment statements of the script language: the operator after a variable target
// (%x, %x{key}, %x{}, %x[n], %x[] ...) and its effect on the value store: "=", the string
// manipulation "=~" (s/// substitution with POSIX regular expressions, tr/// and y///
// transliteration), the appends ".=", "<+", "<<" and "<,", and the numeric "++", "--", "+=", "-=",
// "*=", "/=", "%=", "&=" and "|=". One object serves one statement on the frame's thread.
//
// Split over files by topic: QRUserParserOperators.cpp (dispatch, appends, storing),
// QRUserParserOperatorsAssignment.cpp ("="), QRUserParserOperatorsNumeric.cpp and
// QRUserParserOperatorsString.cpp ("=~").
#include "QRDataType.h"
#include <QString>

class QRCommand;
class QRUserParser;

// The record of a two-character operator: its target, the rest of the statement (evaluated) and
// the numbers read from both sides. It lives for one operator.
struct QROperatorParseStruct {
    QRDataType* target = nullptr;
    QString text;
    qint32 left = 0;
    qint32 right = 0;
    QRDataType source;
};

class QRUserParserOperators {
public:
    // target as the statement's reader filled and prepared it (a missing scalar, entry,
    // dictionary or array created empty; one empty element appended for a missing element).
    QRUserParserOperators(QRUserParser& parser, QRCommand& frame, QRDataType& target);

    // Reads the operator at the cursor and runs it; false with an error recorded in the frame.
    bool parseOperator();

    bool parseOperatorAssignment();
    bool parseOperatorSelfStringManipulate();
    // operation 's' substitutes, 't' transliterates; flags: "i" case-insensitive, "w" basic
    // regular expressions, "g" every match.
    bool executeOperatorSelfStringManipulate(QChar operation, const QString& first, const QString& second,
                                             const QString& flags);

    // kind: '.' (".=" and "<+"), ' ' ("<<") or ',' ("<,").
    bool parseOperatorAppend(QROperatorParseStruct& record, QChar kind);
    // oper is the operator's spelling ("++", "+=" ...).
    bool parseOperatorNumeric(QROperatorParseStruct& record, const char* oper);
    bool evaluateNumericLeftOperand(QROperatorParseStruct& record, const char* oper);
    bool evaluateNumericRightOperand(QROperatorParseStruct& record, const char* oper);

private:
    // --- The target's value in the store (scalar, entry or element) --------------------------
    std::optional<QString> currentValue() const;
    // Stores value; an empty value removes the scalar, entry or element when removeIfEmpty.
    // False (error 111) when an element index lies past the array limit.
    bool storeValue(const QString& value, bool removeIfEmpty);
    void removeElement(quint32 index);
    // Takes away what the preparation created and the operator left empty.
    void tidyPrepared();

    // --- "=" -----------------------------------------------------------------------------------
    // The right side of a dictionary or array target that begins with "%" or "$": a whole list is
    // installed (done), else the value read is left in head for the text assignment.
    bool assignListSource(bool& done, QString& head);
    bool copyListFrom(const QRDataType& source);
    bool installList(bool dictionary);
    bool assignText(const QString& text);
    bool assignArrayList();
    bool atStatementEnd();

    // --- "=~" ----------------------------------------------------------------------------------
    bool readSlashArgument(QString& argument);
    bool manipulate(QString& value, QChar operation, const QString& first, const QString& second,
                    const QString& flags, const class QRRegexSubstitution* regex);

    QRUserParser& m_parser;
    QRCommand& m_frame;
    QRDataType& m_target;
    // Where the preparation appended an empty element for a missing one (-1: none).
    qsizetype m_appendedAt = -1;
};
