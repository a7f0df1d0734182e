// A string held in an object of its own, for lists of polymorphic objects.
#pragma once

#include <QString>

class CStringEx {
public:
    CStringEx() = default;
    CStringEx(const CStringEx&) = default;
    CStringEx& operator=(const CStringEx&) = default;
    virtual ~CStringEx() = default;

    QString m_string;
};
