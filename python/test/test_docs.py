"""Every public name has a docstring with an example, and the stubs name what the module has."""

import ast
import inspect
import pathlib

import pytest

import pinlark

STUBS = ast.parse((pathlib.Path(pinlark.__file__).parent / "__init__.pyi").read_text())


def public_members(obj):
    return sorted(n for n in dir(obj) if not n.startswith("_"))


def stub_names(body):
    names = set()
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return names


STUB_CLASSES = {node.name: node for node in STUBS.body if isinstance(node, ast.ClassDef)}


@pytest.mark.parametrize("name", pinlark.__all__)
def test_each_public_name_has_a_docstring_with_an_example(name):
    obj = getattr(pinlark, name)
    assert "Example" in (obj.__doc__ or ""), name
    if inspect.isclass(obj) and not issubclass(obj, BaseException):
        for member in public_members(obj):
            doc = getattr(obj, member).__doc__ or ""
            assert doc.strip(), f"{name}.{member} has no docstring"


@pytest.mark.parametrize("name", pinlark.__all__)
def test_the_stubs_name_each_public_name_and_its_members(name):
    assert name in stub_names(STUBS.body)
    obj = getattr(pinlark, name)
    if inspect.isclass(obj) and not issubclass(obj, BaseException):
        assert set(public_members(obj)) == {n for n in stub_names(STUB_CLASSES[name].body)
                                            if not n.startswith("_")}
