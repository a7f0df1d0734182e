// A text of named fields with key=value entries, as the saved window placements use it:
// "Name:key=value:key=value,Name2:...". The characters "\", ",", ":" and "=" inside names and values are written
// with a "\" in front. Keys are compared without regard to case and are written as given.
#pragma once

#include <QString>

#include <cstdint>

class CFieldString {
public:
    enum Result : int32_t {
        FS_OK = 0,
        FS_BAD_ARGUMENT = -1,
        FS_KEY_NOT_FOUND = -6,
        FS_BAD_INDEX = -7,
    };
    // The default of GetNumber that makes the value required.
    static constexpr int32_t kRequired = 0x7FFFFFFF;

    void Clear() { m_text.clear(); }
    // A null text fails with -1.
    int32_t SetText(const QString& text);
    const QString& GetText() const { return m_text; }

    int32_t GetFieldCount() const;
    // Appends a field; the new field's index.
    int32_t AddField(const QString& name);
    // The first field whose name matches without regard to case; -1.
    int32_t FindField(const QString& name) const;
    int32_t GetFieldName(int32_t index, QString& name) const;
    int32_t GetValue(int32_t index, const QString& key, QString& value) const;
    // A missing key gives the default, or -1 when the default is kRequired; -1 without an output.
    int32_t GetNumber(int32_t index, const QString& key, int32_t* number, int32_t defaultValue) const;
    int32_t GetNumber(const QString& field, const QString& key, int32_t* number, int32_t defaultValue) const;
    // Replaces the value of the key's entry, or appends an entry at the end of the field.
    int32_t SetValue(int32_t index, const QString& key, const QString& value);
    int32_t SetNumber(int32_t index, const QString& key, int32_t number);

private:
    struct SSpan {
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    // The field's span in the text; false outside the range.
    bool FieldSpan(int32_t index, SSpan* span) const;
    // The span of the value of the key's first entry inside the field; false when there is none. An entry
    // without "=" gives an empty span at the entry's end and sets *needsEquals.
    bool ValueSpan(const SSpan& field, const QString& key, SSpan* value, bool* needsEquals) const;

    QString m_text;
};
