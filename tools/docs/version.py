#!/usr/bin/python3
"""Writes the release number into the guide's file names and examples.
usage: version.py FILE VERSION"""
import re
import sys

path, version = sys.argv[1:3]
with open(path, encoding="utf-8") as f:
    content = f.read()
# Only the places that name a release: its files and the "such as" example.
content = re.sub(r"(Velmora-|velmora_|such as )\d+\.\d+\.\d+", lambda m: m.group(1) + version, content)
with open(path, "w", encoding="utf-8") as f:
    f.write(content)
