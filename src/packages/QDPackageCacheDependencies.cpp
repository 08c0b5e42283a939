// QDPackageCache: the packages a package depends on and the packages that depend on it, directly
// or closed over every level. The closures keep the packages of the path being walked: a package
// met again on its own path is a dependency loop, which ends the walk with false and a log line
// instead of recursing without end. A package reached along two different paths (a diamond) is
// walked along both and listed twice, as callers expect; they sort and remove duplicates.
#include <algorithm>

#include "src/packages/DescriptionLists.h"
#include "src/packages/QDPackageCache.h"

using namespace UpdatePatches;
using packages::IntField;

namespace {

bool OnPath(const std::vector<uint32_t>& path, uint32_t id) {
    return std::find(path.begin(), path.end(), id) != path.end();
}

}  // namespace

bool QDPackageCache::GetDependentPackages(uint32_t pkgId, std::list<uint32_t>& deps, bool& reboot,
                                          int bsId) {
    const auto* entries = packages::PackageEntries(DetailsForBsId(bsId));
    if (entries == nullptr) {
        return false;
    }
    for (const CNMessageBase& e : *entries) {
        if (IntField(e, PkgDetails::kPackageId) != pkgId ||
            IntField(e, PkgDetails::kBsId) != bsId) {
            continue;
        }
        int64_t flag = 0;
        if (e.GetInt(PkgDetails::kRebootRequired, flag)) {
            reboot = flag != 0;
        }
        if (const auto* list = e.GetObjectList(PkgDetails::kDependencies)) {
            for (const CNMessageBase& dep : *list) {
                const int64_t id = IntField(dep, PackageV11::kPackageId);
                if (id != 0) {
                    deps.push_back(static_cast<uint32_t>(id));
                }
            }
        }
        return true;
    }
    return false;
}

bool QDPackageCache::GetDependentPackagesRecurs(uint32_t pkgId, std::list<uint32_t>& deps,
                                                bool& reboot, int bsId) {
    std::vector<uint32_t> path;
    return DependentsRecurs(pkgId, deps, reboot, bsId, path);
}

bool QDPackageCache::DependentsRecurs(uint32_t pkgId, std::list<uint32_t>& deps, bool& reboot,
                                      int bsId, std::vector<uint32_t>& path) {
    if (OnPath(path, pkgId)) {
        m_log.DebugLvl(
            "[GetDependentPackagesRecurs]", 0, static_cast<long>(m_jobId),
            "There is a dependency loop detected in package XML files on package id [%d].",
            static_cast<int>(pkgId));
        return false;
    }
    std::list<uint32_t> level;
    bool flag = false;
    GetDependentPackages(pkgId, level, flag, bsId);
    if (flag) {
        reboot = true;
    }
    if (level.empty()) {
        return true;
    }
    deps.insert(deps.end(), level.begin(), level.end());
    path.push_back(pkgId);
    bool ok = true;
    for (uint32_t id : level) {
        bool scratch = false;
        if (!DependentsRecurs(id, deps, scratch, bsId, path)) {
            ok = false;
            break;
        }
    }
    path.pop_back();
    return ok;
}

bool QDPackageCache::GetReverseDependentPackages(uint32_t pkgId, std::list<uint32_t>& dependents,
                                                 std::list<int> filter, bool& reboot, int bsId) {
    const auto* entries = packages::PackageEntries(DetailsForBsId(bsId));
    if (entries == nullptr) {
        return true;
    }
    for (const CNMessageBase& e : *entries) {
        const auto* list = e.GetObjectList(PkgDetails::kDependencies);
        if (list == nullptr) {
            continue;
        }
        for (const CNMessageBase& dep : *list) {
            int64_t id = 0;
            if (!dep.GetInt(PackageV11::kPackageId, id) || id != pkgId) {
                continue;
            }
            int64_t own = 0;
            if (!e.GetInt(PkgDetails::kPackageId, own) ||
                std::find(filter.begin(), filter.end(), own) == filter.end()) {
                continue;
            }
            dependents.push_back(static_cast<uint32_t>(own));
            int64_t flag = 0;
            if (e.GetInt(PkgDetails::kRebootRequired, flag)) {
                reboot = flag != 0;
            }
        }
    }
    return true;
}

bool QDPackageCache::GetReverseDependentPackagesRecurs(uint32_t pkgId, std::stack<uint32_t>& stack,
                                                       std::list<int> filter, bool& reboot,
                                                       int bsId) {
    std::vector<uint32_t> path;
    return ReverseRecurs(pkgId, stack, filter, reboot, bsId, path);
}

bool QDPackageCache::ReverseRecurs(uint32_t pkgId, std::stack<uint32_t>& stack,
                                   const std::list<int>& filter, bool& reboot, int bsId,
                                   std::vector<uint32_t>& path) {
    if (OnPath(path, pkgId)) {
        m_log.DebugLvl(
            "[GetReverseDependentPackagesRecurs]", 0, static_cast<long>(m_jobId),
            "There is a dependency loop detected in package XML files on package id [%d].",
            static_cast<int>(pkgId));
        return false;
    }
    std::list<uint32_t> level;
    bool flag = false;
    GetReverseDependentPackages(pkgId, level, filter, flag, bsId);
    level.unique();
    if (level.empty()) {
        return true;
    }
    if (flag) {
        reboot = true;
    }
    for (uint32_t id : level) {
        stack.push(id);
    }
    path.push_back(pkgId);
    bool ok = true;
    for (uint32_t id : level) {
        bool scratch = false;
        if (!ReverseRecurs(id, stack, filter, scratch, bsId, path)) {
            ok = false;
            break;
        }
    }
    path.pop_back();
    return ok;
}
