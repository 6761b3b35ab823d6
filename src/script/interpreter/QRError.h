#pragma once
// The script error table: every error a frame records is one of these codes, and the error report
// shows its message. Pure data: callable from any thread.
#include <QString>

class QRError {
public:
    // The codes the interpreter and the built-in commands raise by name; the rest of the table
    // (network and proxy rows) is reached through its number.
    enum Code : int {
        Success = 0,
        UnknownError = 1,
        InternalError = 2,
        UnknownCommand = 3,
        MissingClosingBrace = 4,
        UnexpectedEndInString = 5,
        UnexpectedEndInDictionaryKey = 6,
        SwitchWithoutName = 7,
        UnknownFunction = 8,
        UnexpectedEndInParenthesis = 9,
        UnexpectedEndInFunctionParameters = 10,
        MissingVariableName = 11,
        VariableOrIdentifierExpected = 12,
        LeftOperandNotNumber = 13,
        MultipleOperationsNotSupported = 14,
        DivisionByZero = 15,
        ModuloByZero = 16,
        RightOperandNotNumber = 17,
        UnterminatedExpression = 18,
        UnterminatedSubexpression = 19,
        UnexpectedCharacter = 20,
        UnknownOperator = 21,
        InvalidContextID = 49,
        UnknownPlugin = 50,
        NoSuchPluginCommand = 51,
        NoSuchPluginFunction = 52,
        LeftOperandNotDictionary = 53,
        RightOperandNotDictionary = 54,
        InvalidLeftOperand = 59,
        NotEnoughParameters = 60,
        IntegerParameterExpected = 61,
        InvalidParameter = 62,
        NoSuchFile = 63,
        OpenParenthesisExpected = 64,
        OpenBraceExpected = 65,
        ItemPopupOrSeparatorExpected = 96,
        SelfModificationNotAllowed = 97,
        RecursionTooDeep = 98,
        FeatureNotAvailable = 99,
        UnexpectedCharactersInArrayIndex = 100,
        UnexpectedEndInExpression = 101,
        UnexpectedEndInArrayIndex = 102,
        CaseKeywordExpected = 104,
        VariableExpected = 110,
        InvalidArrayIndex = 111,
        SlashExpected = 115,
        UnknownStringOperation = 116,
        OperationAborted = 117,
        UnexpectedToken = 118,
        InvalidAliasNameChar = 119,
        SyntaxErrorInItem = 120,
        CloseParenthesisExpected = 121,
    };
    static constexpr int Count = 122;

    // The message of a code; empty for a code outside the table.
    static QString getDescription(int code);
    static bool isValid(int code) { return code >= 0 && code < Count; }
};
