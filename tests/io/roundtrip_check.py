"""Reads back what tst_roundtrip wrote, with Python's own csv and json modules, and compares
every value with the description the test wrote beside it.

    roundtrip_check.py CSV_DESCRIPTION CSV JSON_DESCRIPTION JSON

Each description has one line per record, the first line the header. Values are tokens
separated by spaces, containers followed by their items:
    N               null (invalid QVariant, nullptr, JSON null, NaN or infinity in JSON)
    B0 B1           false, true
    I<decimal>      an integer
    D<16 hex>       a double by its bits;   F<8 hex>  a float by its bits
    S<hex>          a text by its UTF-16 units, four hex digits each
    Y<julian day>   a date;  T<ms>  a time;  Z<julian day>,<ms>  a UTC date-time
    L<n>            a list of the n values that follow
    M<n>            a map of the n key (S) and value pairs that follow
    A<n>            a JSON array of the n values that follow (JSON text inside CSV)
Exits with 0 when every value matches, 1 otherwise, listing the first mismatches.
"""

import csv
import datetime
import io
import json
import math
import re
import struct
import sys

LONE_SURROGATE = re.compile('[\ud800-\udfff]')
problems = []


def problem(where, message):
    if len(problems) < 20:
        problems.append('%s: %s' % (where, message))
    return False


def parse_tokens(tokens, position):
    token = tokens[position]
    kind, rest = token[0], token[1:]
    position += 1
    if kind in 'LAM':
        count = int(rest)
        items = []
        for _ in range(count * (2 if kind == 'M' else 1)):
            item, position = parse_tokens(tokens, position)
            items.append(item)
        if kind == 'M':
            items = [(items[i], items[i + 1]) for i in range(0, len(items), 2)]
        return (kind, items), position
    if kind == 'S':
        units = bytes.fromhex(rest).decode('utf-16-be', 'surrogatepass')
        # A lone surrogate has no UTF-8 form: both formatters write U+FFFD.
        return ('S', LONE_SURROGATE.sub('\ufffd', units)), position
    return (kind, rest), position


def parse_line(line):
    tokens = line.split(' ') if line else []
    values, position = [], 0
    while position < len(tokens):
        value, position = parse_tokens(tokens, position)
        values.append(value)
    return values


def date_text(julian_day):
    return datetime.date.fromordinal(int(julian_day) - 1721425).isoformat()


def time_text(ms):
    ms = int(ms)
    return '%02d:%02d:%02d.%03d' % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def double_of(bits):
    return struct.unpack('>d', bytes.fromhex(bits))[0]


def float_bits(number):
    return struct.pack('>f', number).hex()


def same_double(text, bits):
    expected = double_of(bits)
    try:
        number = float(text)
    except ValueError:
        return False
    if math.isnan(expected):
        return math.isnan(number)
    return struct.pack('>d', number).hex() == bits


def scalar_text(expected):
    kind, value = expected
    if kind == 'N':
        return ''
    if kind == 'B':
        return 'true' if value == '1' else 'false'
    if kind == 'S':
        return value
    if kind == 'Y':
        return date_text(value)
    if kind == 'T':
        return time_text(value)
    if kind == 'Z':
        day, ms = value.split(',')
        return date_text(day) + 'T' + time_text(ms) + 'Z'
    return None


def check_csv_field(where, text, expected):
    kind, value = expected
    if kind == 'I':
        return text == str(int(value)) or problem(where, 'integer %s read as %r' % (value, text))
    if kind == 'D':
        return same_double(text, value) or problem(where, 'double %r read as %r'
                                                   % (double_of(value), text))
    if kind == 'F':
        expected_float = struct.unpack('>f', bytes.fromhex(value))[0]
        if math.isnan(expected_float):
            return text == 'nan' or problem(where, 'float nan read as %r' % (text,))
        try:
            ok = float_bits(float(text)) == value
        except ValueError:
            ok = False
        return ok or problem(where, 'float bits %s read as %r' % (value, text))
    if kind == 'L':
        rows = list(csv.reader(io.StringIO(text, newline='')))
        if len(rows) > 1:
            return problem(where, 'list field %r holds %d records' % (text, len(rows)))
        items = rows[0] if rows else []
        if len(items) != len(value):
            return problem(where, 'list of %d items read as %r' % (len(value), items))
        return all([check_csv_field('%s[%d]' % (where, i), item, value[i])
                    for i, item in enumerate(items)])
    if kind == 'A':
        try:
            parsed = json.loads(text, parse_float=Number, parse_int=Number,
                                parse_constant=reject, object_pairs_hook=Pairs)
        except ValueError as error:
            return problem(where, 'JSON text %r does not parse: %s' % (text, error))
        return check_json(where, parsed, ('L', value))
    expected_text = scalar_text(expected)
    return text == expected_text or problem(where, '%r read as %r' % (expected_text, text))


def reject(name):
    raise ValueError('not JSON: ' + name)


def check_json(where, parsed, expected):
    kind, value = expected
    if (kind == 'N' or (kind == 'D' and not math.isfinite(double_of(value)))
            or (kind == 'F'
                and not math.isfinite(struct.unpack('>f', bytes.fromhex(value))[0]))):
        return parsed is None or problem(where, 'null read as %r' % (parsed,))
    if kind == 'B':
        return parsed is (value == '1') or problem(where, 'bool read as %r' % (parsed,))
    if kind in 'IDF':
        if not isinstance(parsed, Number):
            return problem(where, 'number read as %r' % (parsed,))
        return check_csv_field(where, parsed, expected)  # the number's text, as in CSV
    if kind in 'LA':
        if not isinstance(parsed, list) or len(parsed) != len(value):
            return problem(where, 'list of %d items read as %r' % (len(value), parsed))
        return all([check_json('%s[%d]' % (where, i), item, value[i])
                    for i, item in enumerate(parsed)])
    if kind == 'M':
        if not isinstance(parsed, Pairs) or len(parsed) != len(value):
            return problem(where, 'map of %d entries read as %r' % (len(value), parsed))
        # Keys come out sorted by their UTF-16 units, as QMap sorts them.
        ordered = sorted(value, key=lambda entry: entry[0][1].encode('utf-16-be', 'surrogatepass'))
        ok = True
        for i, ((key, item), (read_key, read_item)) in enumerate(zip(ordered, parsed)):
            if read_key != key[1]:
                ok = problem(where, 'key %r read as %r' % (key[1], read_key))
            ok = check_json('%s{%r}' % (where, read_key), read_item, item) and ok
        return ok
    expected_text = scalar_text(expected)
    return (type(parsed) is str and parsed == expected_text
            or problem(where, '%r read as %r' % (expected_text, parsed)))


class Pairs(list):
    """An object's members in order, duplicates kept."""


class Number(str):
    """A JSON number's text, kept apart from strings."""


def read_description(path):
    with open(path, encoding='ascii') as lines:
        header_line, *record_lines = lines.read().split('\n')[:-1]
    return [value for _, value in parse_line(header_line)], [parse_line(l) for l in record_lines]


def main():
    csv_description, csv_path, json_description, json_path = sys.argv[1:5]

    header, records = read_description(csv_description)
    with open(csv_path, encoding='utf-8', newline='') as stream:
        rows = list(csv.reader(stream, strict=True))
    if rows[0] != header:
        problem('CSV header', 'read as %r' % rows[0])
    if len(rows) - 1 != len(records):
        problem('CSV', '%d records read as %d' % (len(records), len(rows) - 1))
    for r, (row, record) in enumerate(zip(rows[1:], records)):
        if len(row) != len(record):
            problem('CSV record %d' % r, '%d fields read as %d' % (len(record), len(row)))
            continue
        for c, (field, value) in enumerate(zip(row, record)):
            check_csv_field('CSV record %d field %d' % (r, c), field, value)
    csv_records = len(records)

    header, records = read_description(json_description)
    with open(json_path, encoding='utf-8') as stream:
        document = json.load(stream, parse_float=Number, parse_int=Number,
                             parse_constant=reject, object_pairs_hook=Pairs)
    if len(document) != len(records):
        problem('JSON', '%d records read as %d' % (len(records), len(document)))
    for r, (members, record) in enumerate(zip(document, records)):
        where = 'JSON record %d' % r
        keys = [key for key, _ in members]
        if len(members) != len(record) or keys[:len(header)] != header:
            problem(where, 'keys %r' % keys)
            continue
        if len(set(keys)) != len(keys):
            problem(where, 'duplicate keys %r' % keys)
        for c, ((key, item), value) in enumerate(zip(members, record)):
            if c >= len(header) and not key.startswith(str(c + 1)):
                problem(where, 'key %r of column %d' % (key, c + 1))
            check_json('%s %r' % (where, key), item, value)

    print('%d CSV and %d JSON records compared value by value' % (csv_records, len(records)))
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
