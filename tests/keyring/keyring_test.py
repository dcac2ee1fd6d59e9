"""The app lock remembered in the desktop keyring: on, unlock without typing, off again when the
password changes, and a copy of the folder on a machine without that keyring entry stays locked."""
import json
import shutil
import subprocess
import sys
import tempfile


class Ctl:
    def __init__(self, zennickctl, data_dir):
        self.p = subprocess.Popen([zennickctl, "--data-dir", data_dir, "--app-lock-kdf", "1:8"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, command, args=None):
        self.p.stdin.write(json.dumps({"command": command, "args": args or {}}) + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def ok(self, command, args=None):
        reply = self.call(command, args)
        assert "ok" in reply, (command, reply)
        return reply["ok"]

    def close(self):
        self.p.stdin.close()
        assert self.p.wait() == 0


def main(zennickctl):
    data = tempfile.mkdtemp()
    ctl = Ctl(zennickctl, data)
    assert ctl.ok("get_app_lock")["keyring"] == "off"
    ctl.ok("enable_app_lock", {"password": "unlock-pass"})
    assert ctl.ok("set_app_lock_keyring", {"enabled": True})["keyring"] == "on"
    ctl.ok("lock")
    ctl.close()

    # A restart opens from the keyring.
    ctl = Ctl(zennickctl, data)
    state = ctl.ok("get_app_lock")
    assert state["locked"] and state["keyring"] == "on", state
    assert not ctl.ok("unlock_with_keyring")["locked"]
    assert ctl.ok("list_certs") == []

    # The entry goes with the password it belonged to.
    assert ctl.ok("change_app_lock_password",
                  {"oldPassword": "unlock-pass", "newPassword": "other-pass"})["keyring"] == "off"
    ctl.ok("lock")
    assert ctl.call("unlock_with_keyring")["kind"] == "not_found"
    ctl.ok("unlock", {"password": "other-pass"})

    # On again, then off: the record no longer names it and it no longer opens anything.
    ctl.ok("set_app_lock_keyring", {"enabled": True})
    copy = tempfile.mkdtemp()
    ctl.close()
    shutil.copytree(data, copy, dirs_exist_ok=True)
    ctl = Ctl(zennickctl, data)
    ctl.ok("unlock_with_keyring")
    assert ctl.ok("set_app_lock_keyring", {"enabled": False})["keyring"] == "off"
    ctl.close()

    # The copy still names the entry, which is gone: it stays locked.
    other = Ctl(zennickctl, copy)
    assert other.call("unlock_with_keyring")["kind"] == "not_found"
    assert other.ok("get_app_lock")["locked"]
    other.close()
    print("keyring: ok")


if __name__ == "__main__":
    main(sys.argv[1])
