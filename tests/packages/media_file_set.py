#!/usr/bin/env python3
"""The Windows media file set of a package selection, computed independently of the library.

Reads WinPackages.xml and BinaryInfo.xml of a media folder with Python's own XML parser, closes the
selection over the declared dependencies (SkipDownload packages are neither roots nor followed,
the entry of package 1902 is ignored, ThirdParty packages come in only as dependencies), keeps the
OEM files of package 10001 for the given OEM id or OEM 1, leaves out ThirdParty\\MSSQL\\ and adds
the binary description's own files. Prints one relative path per line, sorted; exits 1 when a
listed binary does not exist on disk.

usage: media_file_set.py MEDIA_DIR BSID OEM_ID SELECTION...
A selection is a comma-separated list of package ids, or "all" for every package; the file set of
each selection is printed in turn, each followed by a line "==". A selection may end in options of
its own, each after a ";": "oem=X" instead of OEM_ID, "ignore-skip" to count SkipDownload packages
like any other. The OEM id "-" stands for none: the OEM files are not filtered.
"""
import os
import sys
import xml.etree.ElementTree as ET


def load(path):
    with open(path, "rb") as f:
        return ET.fromstring(f.read())


def ids(elements, attr="packageId"):
    return [int(e.get(attr, "0")) for e in elements]


def main():
    media, bs_id, oem = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    status = 0
    for arg in sys.argv[4:]:
        ids, *options = arg.split(";")
        selection = [] if ids == "all" else [int(a) for a in ids.split(",")]
        own_oem = next((o[4:] for o in options if o.startswith("oem=")), oem)
        status |= file_set(media, bs_id, own_oem, selection, "ignore-skip" in options)
        print("==")
    return status


def file_set(media, bs_id, oem, selection, ignore_skip):
    packages = load(os.path.join(media, "WinPackages.xml"))
    binary_info = load(os.path.join(media, "BinaryInfo.xml"))

    skip = set() if ignore_skip else {int(p.get("packageId")) for p in packages.iter("PkgInfo")
                                      if int(p.get("SkipDownload", "0")) != 0}
    deps = {}
    for entry in packages.iter("PkgDetails"):
        pid, bs = int(entry.get("packageId", "0")), int(entry.get("bsId", "0"))
        if pid == 1902 or bs != bs_id or pid == 0 or pid in skip:
            continue
        d = deps.setdefault(pid, set())
        for child in entry:
            if child.tag == "dependencies":
                d.update(i for i in ids(child.iter("PackageV11")) if i > 0 and i not in skip)
            elif child.tag == "thirdPartyDependencies":
                d.update(i for i in ids(child.iter("ThirdPartyPkgID")) if i != 0)
    third_party = set()
    for tp in packages.iter("ThirdPartyPkg"):
        pid = int(tp.get("packageId", "0"))
        if pid > 0 and pid not in deps:
            third_party.add(pid)
            deps[pid] = set(ids(tp.iter("ThirdPartyPkgID")))

    roots = selection or [p for p in sorted(deps) if p not in third_party]
    own, tps, todo = set(), set(), [p for p in roots if p not in skip]
    while todo:
        p = todo.pop()
        target = tps if p in third_party else own
        if p in target:
            continue
        target.add(p)
        todo.extend(deps.get(p, ()))

    paths = set()
    for bset in binary_info.iter("BSInfoV11"):
        is_tp = bset.get("name", "").lower() == "thirdpartypackage" and tps
        matches = bset.get("bsId") is not None and int(bset.get("bsId")) in (bs_id,)
        for package in bset.iter("PackageV11"):
            pid = int(package.get("packageId", "0"))
            take = (matches and pid in own) or (is_tp and pid in tps)
            if not take:
                continue
            for binary in package.iter("BinaryV11"):
                rel = binary.get("path", "")
                if is_tp and pid == 10001 and oem != "-" and "\\OEM\\" in rel:
                    folder = rel.split("\\OEM\\", 1)[1].split("\\")[0]
                    if folder not in (oem, "1"):
                        continue
                if "ThirdParty\\MSSQL\\" in rel:
                    continue
                paths.add(rel)
    missing = [p for p in paths if not os.path.isfile(os.path.join(media, p.replace("\\", "/")))]
    paths.update({"BinaryInfo.xml", "BinaryInfo.xml.description"})
    for p in sorted(paths):
        print(p)
    if missing:
        print("missing: " + ", ".join(sorted(missing)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
