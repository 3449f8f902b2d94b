"""The subset of JSON Schema (2020-12) that the project's schemas use, checked strictly: a
keyword outside the subset is an error in the schema, never passed over in silence.

    errors = schema_check.validate(schema, document)   # [] when the document fits
"""
import re

ANNOTATIONS = {"$schema", "$id", "title", "description"}
KEYWORDS = ANNOTATIONS | {"type", "enum", "const", "properties", "required",
                          "additionalProperties", "items", "minimum", "maximum", "pattern",
                          "oneOf", "$ref", "$defs"}
TYPES = {
    "object": lambda v: isinstance(v, dict),
    "array": lambda v: isinstance(v, list),
    "string": lambda v: isinstance(v, str),
    "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "boolean": lambda v: isinstance(v, bool),
    "null": lambda v: v is None,
}


class SchemaError(Exception):
    pass


def _same(a, b):
    # JSON's equality: true is not 1.
    return type(a) is type(b) and a == b if isinstance(a, bool) or isinstance(b, bool) \
        else a == b


def _check(schema, value, root, path, errors):
    if not isinstance(schema, dict):
        raise SchemaError("%s: a schema must be an object" % path)
    unknown = set(schema) - KEYWORDS
    if unknown:
        raise SchemaError("%s: keywords outside the subset: %s" % (path, sorted(unknown)))
    if "$ref" in schema:
        ref = schema["$ref"]
        if not ref.startswith("#/$defs/") or ref[8:] not in root.get("$defs", {}):
            raise SchemaError("%s: unknown $ref %r" % (path, ref))
        _check(root["$defs"][ref[8:]], value, root, path, errors)
    if "type" in schema:
        wanted = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        for t in wanted:
            if t not in TYPES:
                raise SchemaError("%s: unknown type %r" % (path, t))
        if not any(TYPES[t](value) for t in wanted):
            errors.append("%s: %r is not of type %s" % (path, value, "/".join(wanted)))
            return
    if "const" in schema and not _same(schema["const"], value):
        errors.append("%s: %r is not %r" % (path, value, schema["const"]))
    if "enum" in schema and not any(_same(e, value) for e in schema["enum"]):
        errors.append("%s: %r is none of %r" % (path, value, schema["enum"]))
    if TYPES["number"](value):
        if "minimum" in schema and value < schema["minimum"]:
            errors.append("%s: %r is below %r" % (path, value, schema["minimum"]))
        if "maximum" in schema and value > schema["maximum"]:
            errors.append("%s: %r is above %r" % (path, value, schema["maximum"]))
    if isinstance(value, str) and "pattern" in schema and not re.search(schema["pattern"], value):
        errors.append("%s: %r does not match %s" % (path, value, schema["pattern"]))
    if isinstance(value, dict):
        properties = schema.get("properties", {})
        for name in schema.get("required", []):
            if name not in value:
                errors.append("%s: %r is missing" % (path, name))
        for name, item in value.items():
            if name in properties:
                _check(properties[name], item, root, path + "/" + name, errors)
            elif schema.get("additionalProperties", True) is False:
                errors.append("%s: %r is not allowed" % (path, name))
    if isinstance(value, list) and "items" in schema:
        for i, item in enumerate(value):
            _check(schema["items"], item, root, "%s/%d" % (path, i), errors)
    if "oneOf" in schema:
        fits = 0
        for option in schema["oneOf"]:
            option_errors = []
            _check(option, value, root, path, option_errors)
            fits += not option_errors
        if fits != 1:
            errors.append("%s: fits %d of the oneOf's %d schemas, not one" %
                          (path, fits, len(schema["oneOf"])))


def _well_formed(schema, path):
    """Every schema in it, used by a document or not, holds only the subset's keywords."""
    if not isinstance(schema, dict):
        raise SchemaError("%s: a schema must be an object" % path)
    unknown = set(schema) - KEYWORDS
    if unknown:
        raise SchemaError("%s: keywords outside the subset: %s" % (path, sorted(unknown)))
    for group in ("properties", "$defs"):
        for name, sub in schema.get(group, {}).items():
            _well_formed(sub, "%s/%s/%s" % (path, group, name))
    if "items" in schema:
        _well_formed(schema["items"], path + "/items")
    for i, sub in enumerate(schema.get("oneOf", [])):
        _well_formed(sub, "%s/oneOf/%d" % (path, i))


def validate(schema, document):
    _well_formed(schema, "#")
    errors = []
    _check(schema, document, schema, "", errors)
    return errors
