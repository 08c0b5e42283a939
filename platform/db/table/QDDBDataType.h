// Typed value objects: one per column of a column-metadata object, or one per bound procedure
// argument. A value object owns nothing outside itself. The value of a null integer object is not
// meaningful.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// 0 not updated, 1 updated.
typedef int UpdatedStatus;

class QDDBDataTypeBase {
  public:
    QDDBDataTypeBase() = default;
    QDDBDataTypeBase(const QDDBDataTypeBase&) = default;
    QDDBDataTypeBase& operator=(const QDDBDataTypeBase&) = default;

    // Copies raw bytes of the value; returns 1 on success, 0 when the bytes would not fit.
    virtual int setData(const char* source, int offset, int length, bool) = 0;
    // Runs when the object becomes null; the base keeps its value.
    virtual void clearMemoryOnNULL();
    // Refreshes the text form from the value.
    virtual void setString() const = 0;
    // The text form (what setString last wrote).
    virtual std::string getStr() const;
    virtual ~QDDBDataTypeBase();
    // 1 32-bit integer, 4 64-bit integer, 6 text.
    virtual int getDataType() const = 0;
    // The value as text for a statement or a log line ("NULL" when null); the argument is unused.
    virtual std::string toString(int) const;

    void setInternalNull(bool null);
    void setUpdated(UpdatedStatus status) { m_updated = status; }

    bool isNull() const { return m_bNull; }
    UpdatedStatus getUpdated() const { return m_updated; }
    bool isChanged() const { return m_bChanged; }

  protected:
    bool m_bNull = true;
    UpdatedStatus m_updated = 0;
    bool m_bReserved = false;
    mutable std::string m_strValue;  // the text form
    std::string m_strReserved;
    bool m_bChanged = false;
    int64_t m_llReserved = 0;
};

// The format texts of the two integer types.
extern const char* const QDDB_int_format;      // "%d"
extern const char* const QDDB___int64_format;  // "%lld"

template <typename T, const char* const* Format, int TypeCode>
class QDDBPrimitiveType : public QDDBDataTypeBase {
  public:
    QDDBPrimitiveType() {
        setInternalNull(true);
        setUpdated(0);
    }
    explicit QDDBPrimitiveType(T value) : m_value(value) {
        setInternalNull(false);
        setUpdated(1);
    }

    int setData(const char* source, int offset, int length, bool) override {
        if (source == nullptr || offset < 0 || length < 0 ||
            static_cast<std::size_t>(offset) + static_cast<std::size_t>(length) > sizeof(T)) {
            return 0;
        }
        std::memcpy(reinterpret_cast<char*>(&m_value) + offset, source,
                    static_cast<std::size_t>(length));
        m_bChanged = false;
        return 1;
    }
    void setString() const override {
        char buf[100];
        std::snprintf(buf, sizeof buf, *Format, m_value);
        m_strValue = buf;
    }
    int getDataType() const override { return TypeCode; }
    std::string toString(int) const override {
        return m_bNull ? std::string("NULL") : std::to_string(m_value);
    }

    const char* getFormatString() const { return *Format; }
    T getValue() const { return m_value; }
    void setValue(T value) {
        m_value = value;
        setInternalNull(false);
        setUpdated(1);
    }

  private:
    T m_value{};
};

template <typename T, int TypeCode>
class QDDBCompositeType : public QDDBDataTypeBase {
  public:
    QDDBCompositeType() {
        setInternalNull(true);
        setUpdated(0);
    }
    explicit QDDBCompositeType(const T& value) : m_value(value) {
        setInternalNull(false);
        setUpdated(1);
    }

    int setData(const char* source, int offset, int length, bool) override;
    void setString() const override;
    std::string getStr() const override { return m_strValue; }
    int getDataType() const override { return TypeCode; }
    std::string toString(int) const override { return m_bNull ? std::string("NULL") : m_value; }

    const T& getValue() const { return m_value; }
    void setValue(const T& value) {
        m_value = value;
        setInternalNull(false);
        setUpdated(1);
    }

  protected:
    T m_value{};
};

// Text value: the variable and fixed text schema codes.
class QDDB_string : public QDDBCompositeType<std::string, 6> {
  public:
    QDDB_string() = default;
    // A copy of the text; a null pointer gives a null object.
    explicit QDDB_string(const char* text);
    explicit QDDB_string(const std::string& text) : QDDBCompositeType(text) {}

    void clearMemoryOnNULL() override { m_value.clear(); }
};

using QDDB_int = QDDBPrimitiveType<int, &QDDB_int_format, 1>;
using QDDB_int64 = QDDBPrimitiveType<long long, &QDDB___int64_format, 4>;

#include "platform/db/table/QDDBDataType-inl.h"
