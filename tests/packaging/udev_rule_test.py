#!/usr/bin/env python3
"""The installed udev rule, read as udev reads it: every line a rule of well-formed keys, and,
run over the devices of an attached display and its neighbours, the "uaccess" tag on the
bridge, the tty of its channel B and the FX3, and on nothing else. udev passes over a key it
cannot read with a note in the journal only, so a mistyped rule would open nothing unnoticed.
Where the installed udev has "udevadm verify", it reads the file too.

    udev_rule_test.py RULES_FILE FX3_VID FX3_PID
"""
import re
import shutil
import subprocess
import sys

MATCH_KEYS = {"ACTION", "SUBSYSTEM", "SUBSYSTEMS", "KERNEL", "KERNELS", "DRIVER", "DRIVERS",
              "ATTR", "ATTRS", "ENV", "DEVTYPE", "TAG"}
ASSIGN_KEYS = {"ENV", "TAG"}
TOKEN = re.compile(r'\s*([A-Z]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(?:,|$)')
PARENT_KEYS = {"SUBSYSTEMS", "KERNELS", "DRIVERS", "ATTRS"}


def parse(text):
    rules = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        keys, pos = [], 0
        while pos < len(line):
            m = TOKEN.match(line, pos)
            if not m:
                raise SystemExit(f"line {number}: cannot read from column {pos + 1}: {line}")
            key, attr, op, value = m.groups()
            if op in ("==", "!="):
                if key not in MATCH_KEYS:
                    raise SystemExit(f"line {number}: {key} is no key to match on")
            elif key not in ASSIGN_KEYS or op not in ("=", "+="):
                # Above all no RUN, no DRIVER: the rule binds and unbinds nothing.
                raise SystemExit(f"line {number}: {key}{op} assigns what this rule must leave alone")
            keys.append((key, attr, op, value))
            pos = m.end()
        rules.append(keys)
    return rules


def glob_match(pattern, value):
    regex = re.escape(pattern).replace(r"\*", ".*").replace(r"\?", ".")
    regex = re.sub(r"\\\[([^\]]*)\\\]", lambda m: "[" + m.group(1).replace("\\", "") + "]", regex)
    return value is not None and re.fullmatch(regex, value) is not None


def run(rules, chain):
    """Tags the rules give the first device of chain (the device, then its parents)."""
    device, env, tags = chain[0], dict(chain[0].get("env", {})), set()
    for keys in rules:
        matches = [k for k in keys if k[2] in ("==", "!=")]
        own = [k for k in matches if k[0] not in PARENT_KEYS]
        parent = [k for k in matches if k[0] in PARENT_KEYS]

        def holds(key, attr, value, dev):
            field = {"SUBSYSTEM": dev.get("subsystem"), "SUBSYSTEMS": dev.get("subsystem"),
                     "KERNEL": dev.get("kernel"), "KERNELS": dev.get("kernel"),
                     "DRIVER": dev.get("driver"), "DRIVERS": dev.get("driver"),
                     "ATTR": dev.get("attrs", {}).get(attr),
                     "ATTRS": dev.get("attrs", {}).get(attr),
                     "ENV": env.get(attr), "TAG": None}[key]
            return glob_match(value, field)

        if not all(holds(k, a, v, device) == (op == "==") for k, a, op, v in own):
            continue
        # udev's parent keys of one rule must all hold on one device of the chain.
        if parent and not any(all(holds(k, a, v, dev) == (op == "==") for k, a, op, v in parent)
                              for dev in chain):
            continue
        for key, attr, op, value in keys:
            if key == "ENV" and op in ("=", "+="):
                env[attr] = value
            elif key == "TAG":
                tags.add(value)
    return tags


def usb_device(vid, pid):
    return {"subsystem": "usb", "kernel": "1-2", "driver": "usb",
            "env": {"DEVTYPE": "usb_device"}, "attrs": {"idVendor": vid, "idProduct": pid}}


def interface(number, parent, driver="ftdi_sio"):
    return [{"subsystem": "usb", "kernel": f"1-2:1.{number}", "driver": driver,
             "env": {"DEVTYPE": "usb_interface"},
             "attrs": {"bInterfaceNumber": f"{number:02x}"}}, parent]


def tty(k, number, parent):
    port = {"subsystem": "usb-serial", "kernel": f"ttyUSB{k}", "driver": "ftdi_sio"}
    return [{"subsystem": "tty", "kernel": f"ttyUSB{k}"}, port] + interface(number, parent)


def main():
    path, fx3_vid, fx3_pid = sys.argv[1:4]
    with open(path, encoding="utf-8") as f:
        rules = parse(f.read())
    bridge = usb_device("0403", "6010")
    other_ftdi = usb_device("0403", "6001")
    fx3 = usb_device(fx3_vid, fx3_pid)
    cases = [
        ("the bridge", [bridge], True),
        ("the tty of the bridge's channel B", tty(1, 1, bridge), True),
        ("a tty of the bridge's channel A", tty(0, 0, bridge), False),
        ("an interface of the bridge", interface(1, bridge), False),
        ("another FTDI chip", [other_ftdi], False),
        ("another FTDI chip's tty", tty(2, 1, other_ftdi), False),
        ("the FX3", [fx3], True),
        ("the FX3's interface", interface(0, fx3, driver=""), False),
        ("another device of the FX3's vendor",
         [usb_device(fx3_vid, "ffff" if fx3_pid != "ffff" else "fffe")], False),
        ("a mouse", [usb_device("046d", "c077")], False),
    ]
    failures = []
    for name, chain, opened in cases:
        if ("uaccess" in run(rules, chain)) != opened:
            failures.append(f"{name}: {'not ' if opened else ''}given the uaccess tag")
    udevadm = shutil.which("udevadm")
    if udevadm and subprocess.run([udevadm, "verify", "--help"], capture_output=True).returncode == 0:
        result = subprocess.run([udevadm, "verify", path], capture_output=True, text=True)
        if result.returncode != 0:
            failures.append("udevadm verify: " + result.stdout + result.stderr)
    if failures:
        raise SystemExit("\n".join(failures))


main()
