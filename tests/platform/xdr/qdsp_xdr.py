#!/usr/bin/env python3
"""Independent reading and writing of the QDSP records with Python's xdrlib.

  qdsp_xdr.py decode TYPE FILE   prints the record read from FILE as JSON (sorted keys); exits 3
                                 when xdrlib, writing that record again, does not give FILE's bytes
  qdsp_xdr.py encode TYPE JSON OUT  writes the record given as JSON to the file OUT
  qdsp_xdr.py batch IN            answers many requests in one run (a Python start is slow on a
                                 busy machine): each line of IN is "decode TYPE HEX", "encode TYPE
                                 JSON" or "roundtrip TYPE HEX" (decode, then encode the JSON
                                 printed); each answer is one line "STATUS HEX JSON", "-" for a
                                 part the request has not, STATUS as decode's exit code (0, 3) or 2
                                 when the input cannot be read (JSON then holds the reason)

TYPE is the message id (0x3C000012...). Texts are optional data (null or a string); strings carry
bytes as Latin-1 characters. Counted arrays are JSON lists.
"""
import json
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
import xdrlib  # noqa: E402

TEXT = "text"
INT = "int"
UINT = "uint"
UHYPER = "uhyper"


def array(element):
    return ("array", element)


def fixed(element, count):
    return ("fixed", element, count)


RECORDS = {
    "PlatformPatchInfo": [("package", TEXT), ("updateString", TEXT)],
    "RemoteSPUpdateReq80": [("jobId", INT), ("jobStatus", INT), ("unused3", INT),
                            ("localValue", INT), ("localText", TEXT), ("clientHost", TEXT),
                            ("clientName", TEXT), ("packages", array("PlatformPatchInfo")),
                            ("unused10", INT), ("unused11", UHYPER)],
    "RemoteSPUpdateRsp": [("errorText", TEXT), ("status", INT)],
    "RemoteSPInfoReq": [("remoteHostName", TEXT)],
    "CheckSpaceReq": [("path", TEXT), ("requiredKB", UHYPER)],
    "CheckSpaceRsp": [("status", INT), ("availableKB", UHYPER)],
    "UpdateName": [("name", TEXT)],
    "INIInfoForPatch": [("name", TEXT), ("packages", TEXT), ("rebootPackages", TEXT),
                        ("requiredUpdates", TEXT), ("obsoletes", TEXT), ("aliasName", TEXT),
                        ("spaceRequired", UHYPER), ("isSPUpdate", INT)],
    "UpdatesForOS": [("osId", INT), ("spText", TEXT), ("spValid", INT),
                     ("additional", array("UpdateName")), ("spUpdates", array("UpdateName")),
                     ("ini", array("INIInfoForPatch"))],
    "UpdatesForVersion": [("releaseId", INT), ("os", fixed("UpdatesForOS", 14)),
                          ("needOS", array(INT))],
    "UpdatesAtCache": [("releases", fixed("UpdatesForVersion", 3))],
    "RemoteCacheReq": [("cachePath", TEXT), ("userName", TEXT), ("password", TEXT),
                       ("opCode", UINT), ("cache", "UpdatesAtCache"), ("jobId", UHYPER)],
    "RemoteCacheRsp": [("status", INT), ("message", TEXT), ("cache", "UpdatesAtCache")],
    "PatchInfo": [("flag", UINT), ("name", TEXT)],
    "UARemoteUpdateReq": [("texts", fixed(TEXT, 10)), ("flag1", INT),
                          ("patches", array("PatchInfo")), ("flag2", INT), ("flag3", INT),
                          ("jobId", INT), ("mode", INT), ("value4", INT), ("value5", INT)],
    "UARemoteUpdateRsp": [("status", INT), ("errorText", TEXT)],
    "RemoteCopyReq": [("operation", INT), ("destinationPath", TEXT), ("unixUserName", TEXT)],
    "RemoteCopyRsp": [("status", INT)],
    "GetRemoteCacheInfoReq": [("reserved", INT)],
    "GetRemoteCacheInfoRsp": [("cachePath", TEXT), ("userName", TEXT), ("password", TEXT),
                              ("cache", "UpdatesAtCache"), ("status", INT), ("errorText", TEXT)],
    "SyncRemoteCacheReq": [("reserved", INT)],
    "SyncRemoteCacheRsp": [("text", TEXT), ("status", INT)],
    "InstalledPackagesReq": [("reserved", INT)],
    "InstalledPackagesRsp": [("status", INT), ("errorText", TEXT), ("packages", array(TEXT))],
}

MESSAGES = {
    0x3C000002: "RemoteSPUpdateRsp", 0x3C000003: "RemoteSPInfoReq",
    0x3C000009: "CheckSpaceReq", 0x3C00000A: "CheckSpaceRsp",
    0x3C000010: "RemoteCacheReq", 0x3C000011: "RemoteCacheRsp",
    0x3C000012: "RemoteSPUpdateReq80", 0x3C000013: "UARemoteUpdateReq",
    0x3C000014: "UARemoteUpdateRsp", 0x3C000015: "RemoteCopyReq", 0x3C000016: "RemoteCopyRsp",
    0x3C000017: "GetRemoteCacheInfoReq", 0x3C000018: "GetRemoteCacheInfoRsp",
    0x3C000019: "InstalledPackagesReq", 0x3C00001A: "InstalledPackagesRsp",
    0x3C00001B: "SyncRemoteCacheReq", 0x3C00001C: "SyncRemoteCacheRsp",
}


def unpack(u, kind):
    if kind == TEXT:
        present = u.unpack_uint()
        if present not in (0, 1):
            raise ValueError("bad boolean")
        return u.unpack_string().decode("latin-1") if present else None
    if kind == INT:
        return u.unpack_int()
    if kind == UINT:
        return u.unpack_uint()
    if kind == UHYPER:
        return u.unpack_uhyper()
    if isinstance(kind, tuple) and kind[0] == "array":
        return u.unpack_array(lambda: unpack(u, kind[1]))
    if isinstance(kind, tuple) and kind[0] == "fixed":
        return u.unpack_farray(kind[2], lambda: unpack(u, kind[1]))
    return {name: unpack(u, field) for name, field in RECORDS[kind]}


def pack(p, kind, value):
    if kind == TEXT:
        p.pack_uint(0 if value is None else 1)
        if value is not None:
            p.pack_string(value.encode("latin-1"))
    elif kind == INT:
        p.pack_int(value)
    elif kind == UINT:
        p.pack_uint(value)
    elif kind == UHYPER:
        p.pack_uhyper(value)
    elif isinstance(kind, tuple) and kind[0] == "array":
        p.pack_array(value, lambda item: pack(p, kind[1], item))
    elif isinstance(kind, tuple) and kind[0] == "fixed":
        p.pack_farray(kind[2], value, lambda item: pack(p, kind[1], item))
    else:
        for name, field in RECORDS[kind]:
            pack(p, field, value[name])


def decode(message, data):
    """The record's JSON text, and 0 when xdrlib writes the same bytes again (3 otherwise)."""
    u = xdrlib.Unpacker(data)
    value = unpack(u, message)
    u.done()
    status = 0 if encode(message, value) == data else 3
    return json.dumps(value, sort_keys=True, separators=(",", ":")), status


def encode(message, value):
    p = xdrlib.Packer()
    pack(p, message, value)
    return p.get_buffer()


def answer(line):
    op, type_text, argument = (line.split(" ", 2) + ["", ""])[:3]
    try:
        if op not in ("decode", "encode", "roundtrip"):
            raise ValueError("unknown request " + op)
        message = MESSAGES[int(type_text, 16)]
        if op == "encode":
            return "0 " + encode(message, json.loads(argument)).hex() + " -"
        text, status = decode(message, bytes.fromhex(argument))
        if op == "decode":
            return "%d - %s" % (status, text)
        return "%d %s %s" % (status, encode(message, json.loads(text)).hex(), text)
    except Exception as e:  # one bad request answers 2 and the others still run
        return "2 - " + json.dumps(type(e).__name__ + ": " + str(e))


def main():
    command = sys.argv[1]
    if command == "batch":
        with open(sys.argv[2]) as requests:
            for line in requests:
                print(answer(line.rstrip("\n")))
        return 0
    message = MESSAGES[int(sys.argv[2], 16)]
    if command == "decode":
        text, status = decode(message, open(sys.argv[3], "rb").read())
        print(text)
        return status
    with open(sys.argv[4], "wb") as out:
        out.write(encode(message, json.loads(sys.argv[3])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
