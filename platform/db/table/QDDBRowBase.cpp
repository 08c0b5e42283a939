/*
 * Holds the value objects of one row, frees them at the end, and gives the default answers a
 * derived class may override.
 */
#include "platform/db/table/QDDBRowBase.h"

QDSimpleDBSem QDDBRowBase::s_semColumnVec(1);

QDDBRowBase::QDDBRowBase() : m_pSem(std::make_unique<QDSimpleDBSem>(1)) {}

QDDBRowBase::~QDDBRowBase() {
    // The map points at the same objects, so deleting through it as well would free them twice.
    for (QDDBDataTypeBase* v : m_valueVec) delete v;
    m_valueVec.clear();
    m_valueMap.clear();
    m_pSem.reset();
}

void QDDBRowBase::lock() {
    // The semaphore has no owner: a thread calling lock() twice without unLock() waits on itself.
    s_semColumnVec.wait();
}

void QDDBRowBase::unLock() {
    s_semColumnVec.release(1);
}

std::string QDDBRowBase::getColumnName(int index) {
    const char* name = getColumnName_t2(index);
    // Building a std::string from a null pointer is undefined, hence the empty text.
    return name ? std::string(name) : std::string();
}

std::vector<QDDBDataTypeBase*> QDDBRowBase::getData() {
    return m_valueVec;
}

std::string QDDBRowBase::getStructDef() {
    return {};
}

int QDDBRowBase::getHeaderType() {
    return -1;
}

int QDDBRowBase::searchForeignKey(std::string) {
    return 0;
}

QDDBRowBase& QDDBRowBase::operator=(const QDDBRowBase&) {
    return *this;
}

std::string QDDBRowBase::fillForTime(const std::string& schema) {
    std::string out = schema;
    for (char& c : out) {
        if (c == 'x')
            c = 'b';
    }
    return out;
}
