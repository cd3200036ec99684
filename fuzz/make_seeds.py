#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets (valid inputs of each reader) into corpus/.

Run from anywhere; existing files of the same names are overwritten, other files (inputs that once
crashed a reader) are kept.
"""
import io
import json
import os
import struct
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- UDP: raw datagrams, and code/sub-code/ID/body that the target wraps into a frame ----------

def udp_frame(code, sub, cmd_id, body, trans=0xF1, dest=bytes([127, 0, 0, 1])):
    length = len(body) + 13
    head = bytes([0xA1, trans, length & 0xFF, ((length >> 8) + 0x5A) & 0xFF]) + dest
    inner = bytes([code, sub]) + struct.pack(">H", cmd_id) + body
    return head + inner + bytes([sum(inner) & 0xFF])


def udp_wrapped(code, sub, cmd_id, body):
    return bytes([code, sub]) + struct.pack(">H", cmd_id) + body


md5 = bytes(range(16))
name44 = b"R8000.zip".ljust(44, b"\0")
put("udp", "ack", udp_frame(0xB5, 0xA1, 7, b""))
put("udp", "end", udp_frame(0xB7, 0xA1, 7, b"", trans=0x01))
put("udp", "download_req_r", udp_frame(0x30, 0x81, 1, struct.pack(">HBH", 8000, 0, 1024)))
put("udp", "download_trans_r", udp_wrapped(0x30, 0x82, 2, struct.pack(">HB", 8000, 0)))
put("udp", "upload_req_r", udp_wrapped(0x31, 0x81, 3, struct.pack(">HBIH", 8888, 0, 300, 256) + md5 + name44))
put("udp", "upload_trans_r", udp_wrapped(0x31, 0x82, 4, struct.pack(">HBHH", 8888, 0, 1, 5) + b"hello"))
put("udp", "upload_end_r", udp_wrapped(0x31, 0x83, 5, struct.pack(">H", 8888)))
put("udp", "query_r", udp_wrapped(0x31, 0x85, 6, b"\0" + struct.pack(">HB", 8000, 0) + md5 + struct.pack(">I", 1700000000)))
put("udp", "checkversion_r", udp_wrapped(0x30, 0x92, 8, struct.pack(">HB", 8200, 0) + b"V2.3.1".ljust(18, b"\0")
                                         + struct.pack(">I", 4096) + md5))
put("udp", "upgrade_finished_r", udp_wrapped(0x30, 0x13, 9, struct.pack(">HB", 8200, 0)))

# ---- relay: byte streams of frames "ZOLM", code, ID, 01 00, length (little-endian), payload -----


def relay(code, cmd_id, payload):
    return b"ZOLM" + struct.pack("<HHHH", code, cmd_id, 1, len(payload)) + payload


acct = b"tool".ljust(32, b"\0")
pw = b"secret".ljust(16, b"\0")
tcp_frame = bytes.fromhex("A0010000000100000000")  # a device frame header as the proxy sends it
put("relay", "login_r", relay(0x1001, 1, struct.pack("<H", 1) + acct + pw + struct.pack("<H", 0)))
put("relay", "bind_r", relay(0x1005, 2, struct.pack("<H", 1) + acct + pw + struct.pack("<H", 0)
                             + b'ftpuser:"ftp pass" prefix'))
put("relay", "heartbeat_r", relay(0x1007, 3, bytes(6)))
put("relay", "notify_offline", relay(0x2000, 4, bytes([1, 1, 0, 0])))
put("relay", "trans_tcp", relay(0x1008, 5, struct.pack("<H", 0) + tcp_frame))
put("relay", "trans_udp", relay(0x1008, 6, struct.pack("<H", 1) + udp_frame(0x30, 0x81, 1, struct.pack(">HBH", 8000, 0, 1024))))
put("relay", "noise_then_two", b"xx" + relay(0x1007, 7, bytes(6)) + relay(0x2000, 8, bytes(4)))

# ---- discovery replies: JSON of a proxy search reply, 234-byte identity record ----------------

put("discovery", "proxy_reply", json.dumps({
    "Version": "V1.2", "Linked": "0", "Priority": 3, "Name": "Gate", "IP-Addr": "192.168.001.010",
    "DeviceType": "CDS", "Device-Addr": "0000000001", "Name2": "Tor", "MFG_SN": "SN0001",
    "CacheNbr": "12", "CacheTime": "2024-01-02 03:04:05", "Linked-IP": "192.168.1.2"}, separators=(",", ":")))
put("discovery", "proxy_reply_numbers", '{"Linked":false,"Priority":"7","CacheNbr":2,"IP-Addr":"10.0.0.1"}')


def field(text, size):
    return text.encode().ljust(size, b"\0")[:size]


record = (field("SN0002", 13) + field("0001010101", 11) + field("101", 7) + field("00010101", 11)
          + field("DHCP", 7) + field("192.168.1.20", 16) + field("255.255.255.0", 16) + field("192.168.1.1", 16)
          + bytes(4) + field("Monitor", 21) + field("Flat", 41) + struct.pack(">I", 0) + field("hall", 21)
          + struct.pack(">II", 5, 6) + field("sip:101", 33) + field("M1", 5))
assert len(record) == 234
put("discovery", "identity_record", record)

# ---- project files ----------------------------------------------------------------------------


def device(bd, rm, ms, sn, kind="IM"):
    return (f'<Device ID="" DeviceType="{kind}" BD_Nbr="{bd}" RM_Nbr="{rm}" MS_Nbr="{ms}" Name="" Name2="" '
            f'MFG_SN="{sn}" IP_TYPE="DHCP" IP_ADDR="" IP_MASK="" IP_GATEWAY="" Local_Nbr="" Global_Nbr="" Brief=""/>')


head = ('<Project Name="Site" Brief="b" Description="d" Version="1.0" VersionNum="3" OutNum="4" EnableUnicode="1" '
        'RightAlignCode="0" DefIPPolicy="STATIC" DefIPAddr="10.0.0.2" DefIPMask="255.0.0.0" DefIPGateway="10.0.0.1" '
        'LastIPAddr="10.0.0.9"/>')
put("project", "full.KPF", f'''<?xml version="1.0" encoding="utf-8"?>
<Root FileType="Kerno-Project">{head}
  <Options AutoCreateCommonAreaMasterDS="0" AutoCreateRoomMasterIM="1"/>
  <CommonArea ID="CA" BD_Nbr="0000" Name="Lobby" Brief="">
    <Devices>{device("0000", "0000", "01", "SN-SITE", "CDS")}</Devices>
    <IPCs><IPC ID="I" ADDR="a" StreamURL="s" LoginName="u" LoginPass="p" Channel="1" BD_Nbr="0000" RM_Nbr="0000" Name="Cam" Name2="" AllowMonitor="1" Brief=""/></IPCs>
  </CommonArea>
  <Buildings>
    <Building ID="B2" BD_Nbr="0002" Name="South" Brief="" IPSeg="">
      <Rooms><Room ID="R" BD_Nbr="0002" RM_Nbr="0101" Local_Nbr="" Global_Nbr="" Brief="" Name="Flat">
        <Devices>{device("0002", "0101", "01", "SN-R1")}{device("0002", "0101", "02", "SN-R2")}</Devices></Room></Rooms>
    </Building>
    <Building ID="B1" BD_Nbr="0001" Name="North" Brief="" IPSeg="" BD_Pre="N">
      <BDCommonArea ID="BC" BD_Nbr="0001" RM_Nbr="0000" Brief=""><Devices>{device("0001", "0000", "01", "SN-DS", "DS")}</Devices></BDCommonArea>
    </Building>
  </Buildings>
</Root>
''')
put("project", "empty.KPF", '<Root FileType="Kerno-Project"/>')
put("project", "head_only.KPF", f'<?xml version="1.0" encoding="utf-8"?><Root FileType="Kerno-Project">{head}</Root>')

# ---- parameter tables and label language files ------------------------------------------------

data_dir = os.path.join(os.path.dirname(ROOT), "..", "tests", "data")
for rel, name in (("params/paramtable_V2.3.ptf", "table.ptf"), ("i18n/ResLanguage.ENU", "ResLanguage.ENU"),
                  ("i18n/ResLanguage.CHS", "ResLanguage.CHS")):
    with open(os.path.join(data_dir, rel), "rb") as f:
        put("tables", name, f.read())
table = open(os.path.join(data_dir, "params/paramtable_V2.3.ptf"), "rb").read().decode("utf-8", "replace")
put("tables", "table_utf16.ptf", b"\xff\xfe" + table.encode("utf-16-le"))
put("tables", "table_utf8bom.ptf", b"\xef\xbb\xbf" + table.encode("utf-8"))
put("tables", "language_quoted", 'MESG_TEXT_1,"Quoted, with comma"\r\nMESG_TEXT_2,plain\r\n; note\r\n')

# ---- resource packages (stored zips) ----------------------------------------------------------


def make_zip(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
            z.writestr(info, content)
    return out.getvalue()


inner = make_zip([("fw.bin", b"\x7fELF" + bytes(60))])
desc = (b"[Device type]\r\nKernoM2\r\n[Code info]\r\nmain board\r\n[Code size]\r\n" + str(len(inner)).encode()
        + b"\r\n[App Code]\r\nAPP7\r\n[App Ver]\r\n3.1\r\n[Res Code]\r\nRC-42\r\n")
put("package", "firmware.zip", make_zip([("APP7.txt", desc), ("APP7.zip", inner)]))
put("package", "tables.zip", make_zip([("R8001.txt", b"table one\r\n"), ("R8002.txt", b"table two\r\n")]))
put("package", "custom.zip", make_zip([("Customerized/", b""), ("Customerized/logo.bmp", b"BM" + bytes(30))]))
put("package", "json.zip", make_zip([("PKG1.txt", b'{\r\n"Model": "M1"\r\n}\r\n'),
                                     ("PKG1.zip", make_zip([("a.bin", b"abcd")]))]))
deflated = io.BytesIO()
with zipfile.ZipFile(deflated, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("APP8.txt", date_time=(2024, 1, 2, 3, 4, 6)),
               desc.replace(b"APP7", b"APP8"), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo("APP8.zip", date_time=(2024, 1, 2, 3, 4, 6)), inner, compress_type=zipfile.ZIP_DEFLATED)
put("package", "firmware_deflated.zip", deflated.getvalue())

# ---- settings ---------------------------------------------------------------------------------

put("setting", "settings.cfg", '''<?xml version="1.0"?>
<Settings FileType="Kerno-Setting">
  <AutoScan EnableAutoScan="0" AutoScanInterval=" 25 "/>
  <LastProxy LastProxyIP="192.168.1.10" LastProxyMFG_SN="SN0001" LastProxyDev_Nbr="0001000101"
             LastProxyPass="plain-old" LastProxyAcct="admin" LastConnectType="1"/>
  <Grid HeaderHeight="27" RowHeight="26"/>
</Settings>
''')
put("setting", "defaults.cfg", '<Settings FileType="Kerno-Setting"/>')

# ---- download sets, link files, list files, device model list ---------------------------------

put("downloadfiles", "set.dfg", '''<?xml version="1.0" encoding="UTF-8"?>
<Root FileType="KernoProjectDownloadFile" Project="P" Remark="R">
  <Firmware>
    <FirmwareFile FileName="/d/fw.zip" DeviceModel="M1" />
  </Firmware>
  <Resrouce>
    <ResourceFile FileName="/d/res.zip" />
  </Resrouce>
  <CustomResource>
    <CusResourceFile FileName="/d/cus.zip" DeviceModel="M2" />
  </CustomResource>
</Root>
''')
put("downloadfiles", "sets.lmf", "<Root FileType='Kerno-ProjectFiles'><FilesNode>"
    "<File FileName='Set.dfg'/><File FileName='missing.dfg'/></FilesNode></Root>")
put("downloadfiles", "links.lmf", '<Root FileType="Kerno-DownloadLinkFiles"><FilesNode>'
    '<File FileName="M1.RM_Update.A.lnf" Model="M1" Server="192.168.1.20" Code="ABC123" /></FilesNode></Root>')
put("downloadfiles", "link.lnf", "Model=M1\r\nServer=192.168.1.20\r\nCode=ABC123\r\nRemark=A\r\n")
put("downloadfiles", "models.xml", "<Root><Model name='ZX-3'/><!-- old --><Model name='AB-1'/></Root>")
