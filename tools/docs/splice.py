#!/usr/bin/python3
"""Replaces the text between <!-- NAME:begin --> and <!-- NAME:end --> in a file.
usage: splice.py FILE NAME TEXT"""
import sys

path, name, text = sys.argv[1:4]
begin, end = f"<!-- {name}:begin -->", f"<!-- {name}:end -->"
with open(path, encoding="utf-8") as f:
    content = f.read()
head, rest = content.split(begin, 1)
_, tail = rest.split(end, 1)
with open(path, "w", encoding="utf-8") as f:
    f.write(head + begin + "\n" + text.strip() + "\n" + end + tail)
