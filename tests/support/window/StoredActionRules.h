#pragma once
// The rules of an actions file (a keyed archive, "Actions.plist") as Python's plistlib reads it,
// independently of the program's own reader. Any thread.
#include "PythonTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

// Per rule: "description", "event", "from" (the sender conditions as stored), "active" and
// "responses" (per response its "type", channel "message", "kick", speech "voice" and "speak").
// Empty when the file cannot be read; a failure of Python is recorded as a test failure.
inline QJsonArray storedActionRules(const QString& path)
{
    static const char* const script = R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    archive = plistlib.load(f)
objects = archive['$objects']
def resolve(value):
    value = objects[value.data] if isinstance(value, plistlib.UID) else value
    if isinstance(value, dict) and 'NS.objects' in value and 'NS.keys' not in value:
        return [resolve(v) for v in value['NS.objects']]
    if isinstance(value, dict) and 'NS.keys' in value:
        return {resolve(k): resolve(v) for k, v in zip(value['NS.keys'], value['NS.objects'])}
    if isinstance(value, dict):
        return {k: resolve(v) for k, v in value.items() if k != '$class'}
    return value
rules = []
for rule in resolve(archive['$top']['root'])[1:]:
    rules.append({'description': rule['Description'], 'event': rule['Event'],
                  'from': rule.get('FromCriteria', []), 'active': bool(rule['IsActive']),
                  'responses': [{'type': r['ResponseType'], 'message': r.get('ChannelMessage', ''),
                                 'kick': bool(r.get('Kick', False)), 'voice': r.get('SpeechVoice', ''),
                                 'speak': r.get('SpeakString', '')} for r in rule.get('ResponseList', [])]})
print(json.dumps(rules))
)";
    return QJsonDocument::fromJson(runPython(QString::fromLatin1(script), {path})).array();
}
