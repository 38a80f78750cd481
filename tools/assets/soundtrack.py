"""The show's module, "Files\\ZORODO03.IT"."""
import first_module


def make_module():
    return first_module.make_first_module()
