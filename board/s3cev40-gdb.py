# gdb's side of debugging the S3CEV40, on the emulator or on the board through a JTAG gdb
# server: load it with `gdb-multiarch -x board/s3cev40-gdb.py` (or `source` it).
#
# 1. Backtraces through exceptions. An interrupt or abort handler is entered with the
#    interrupted code's SP and LR banked in another mode, which gdb's unwinder does not know
#    about: it would unwind the interrupted code with the handler's stack and never end. This
#    unwinder recognises a handler frame (the CPU in an exception mode, in a function whose
#    address is in a slot of the boot firmware's handler table, or at the exception's vector)
#    and gives the interrupted frame its real registers: the PC the handler returns to, the
#    CPSR from the mode's SPSR, SP and LR from the interrupted mode's bank, r0-r12 from the
#    handler's own save on entry (its prologue, read from the code) or from the registers it
#    has not touched yet.
# 2. Registers read again after every `monitor` command, since `monitor reset` or
#    `monitor restore` changes them behind gdb's back.

import gdb
from gdb.unwinder import Unwinder, register_unwinder

# The boot firmware's table of handler addresses: 8 exception slots, then one per source.
HANDLER_TABLE = 0x0C7FFF00
SLOT_COUNT = 34
SLOT_UNDEFINED = 1
SLOT_PREFETCH_ABORT = 3
SLOT_DATA_ABORT = 4
SLOT_IRQ = 6
SLOT_FIQ = 7
# The exception vectors and the slot each one's exception is passed on to.
VECTOR_SLOTS = {0x04: SLOT_UNDEFINED, 0x0C: SLOT_PREFETCH_ABORT, 0x10: SLOT_DATA_ABORT,
                0x18: SLOT_IRQ, 0x1C: SLOT_FIQ}

MODE_NAMES = {0x10: "usr", 0x11: "fiq", 0x12: "irq", 0x13: "svc", 0x17: "abt", 0x1B: "und", 0x1F: "usr"}
EXCEPTION_MODES = (0x11, 0x12, 0x17, 0x1B)
THUMB_BIT = 1 << 5

SUB_LR_LR_4 = 0xE24EE004  # sub lr, lr, #4: the usual first instruction of an IRQ handler
SUB_LR_LR_8 = 0xE24EE008  # sub lr, lr, #8: a data abort handler's


def is_push(word):  # stmdb sp!, {list}
    return (word & 0xFFFF0000) == 0xE92D0000


def is_sub_sp_immediate(word):  # sub sp, sp, #imm
    return (word & 0xFFFFF000) == 0xE24DD000


def rotated_immediate(word):
    value = word & 0xFF
    rotate = ((word >> 8) & 0xF) * 2
    return ((value >> rotate) | (value << (32 - rotate))) & 0xFFFFFFFF


def is_exception_return_pop(word):  # ldmia sp!, {..., pc}^
    return (word & 0xFFFF8000) == 0xE8FD8000 and (word & (1 << 22)) != 0


class FrameId:
    """A frame's identity for gdb: its stack address and its function (both gdb values)."""

    def __init__(self, sp, pc):
        self.sp = sp
        self.pc = pc


def read_word(address):
    data = gdb.selected_inferior().read_memory(address, 4)
    return int.from_bytes(bytes(data), "little")


def function_start(pc):
    try:
        block = gdb.block_for_pc(pc)
    except RuntimeError:
        return None
    while block is not None and not (block.function and block.superblock is not None
                                     and block.superblock.is_static):
        block = block.superblock
    return None if block is None else block.start


class ExceptionFrameUnwinder(Unwinder):
    def __init__(self):
        super().__init__("s3cev40 exception frames")

    def __call__(self, pending_frame):
        try:
            return self.unwind(pending_frame)
        except (gdb.error, gdb.MemoryError, RuntimeError):
            return None  # anything unreadable: leave the frame to gdb's own unwinders

    def unwind(self, frame):
        cpsr = int(frame.read_register("cpsr")) & 0xFFFFFFFF
        mode = cpsr & 0x1F
        if mode not in EXCEPTION_MODES or cpsr & THUMB_BIT:
            return None
        pc = int(frame.read_register("pc")) & 0xFFFFFFFF
        start = function_start(pc)
        table = bytes(gdb.selected_inferior().read_memory(HANDLER_TABLE, 4 * SLOT_COUNT))
        slots = [int.from_bytes(table[4 * i:4 * i + 4], "little") & ~1 for i in range(SLOT_COUNT)]
        if start is not None and start in slots:
            slot = slots.index(start)
        elif pc in VECTOR_SLOTS:
            # Stopped at the vector itself (a debugger stops there at an exception no handler
            # of the image takes): nothing has been saved yet.
            start, slot = pc, VECTOR_SLOTS[pc]
        else:
            return None
        spsr = int(frame.read_register("spsr_" + MODE_NAMES[mode])) & 0xFFFFFFFF
        interrupted_mode = spsr & 0x1F
        if interrupted_mode not in MODE_NAMES or MODE_NAMES[interrupted_mode] == MODE_NAMES[mode]:
            return None  # a nested entry into the same mode: its SP and LR are not banked

        # The handler's prologue: an optional return-address adjustment, a push, locals.
        address = start
        adjusted = False
        if read_word(address) in (SUB_LR_LR_4, SUB_LR_LR_8):
            adjusted = True
            address += 4
        pushed = []
        push_end = address
        if is_push(read_word(address)):
            list_bits = read_word(address) & 0xFFFF
            pushed = [r for r in range(16) if list_bits & (1 << r)]
            address += 4
            push_end = address
        locals_size = 0
        if is_sub_sp_immediate(read_word(address)):
            locals_size = rotated_immediate(read_word(address))
            address += 4
        prologue_end = address

        sp = int(frame.read_register("sp")) & 0xFFFFFFFF
        if pc < push_end:
            entry_sp, saved = sp, False
        elif pc < prologue_end or is_exception_return_pop(read_word(pc)):
            entry_sp, saved = sp + 4 * len(pushed), True
        else:
            entry_sp, saved = sp + 4 * len(pushed) + locals_size, True
        if pc < start + 4 and adjusted:
            adjusted = False  # the adjustment has not run yet
        save_base = entry_sp - 4 * len(pushed)

        def register_type(name):
            return frame.read_register(name).type

        # The handler's identity takes the interrupted SP as its stack address, not the
        # handler's own stack: gdb stops a backtrace at a frame whose stack address lies
        # below that of the frame it called, and the exception stacks lie above the
        # supervisor stack. The interrupted SP stays the same while the handler runs, so
        # stepping and `finish` inside the handler find their frame again.
        bank = MODE_NAMES[interrupted_mode]
        interrupted_sp = frame.read_register("sp_" + bank)
        info = frame.create_unwind_info(
            FrameId(interrupted_sp, gdb.Value(start).cast(register_type("pc"))))
        for r in range(13):
            name = "r%d" % r
            if saved and r in pushed:
                value = read_word(save_base + 4 * pushed.index(r))
                info.add_saved_register(name, gdb.Value(value).cast(register_type(name)))
            else:
                info.add_saved_register(name, frame.read_register(name))
        if saved and 14 in pushed:
            return_address = read_word(save_base + 4 * pushed.index(14))
        else:
            return_address = int(frame.read_register("lr")) & 0xFFFFFFFF
        if not adjusted:
            thumb = spsr & THUMB_BIT
            if slot == SLOT_DATA_ABORT:
                return_address -= 8
            elif slot == SLOT_UNDEFINED and thumb:
                return_address -= 2
            else:
                return_address -= 4
        info.add_saved_register("pc", gdb.Value(return_address & 0xFFFFFFFF).cast(register_type("pc")))
        info.add_saved_register("cpsr", gdb.Value(spsr).cast(register_type("cpsr")))
        info.add_saved_register("sp", interrupted_sp)
        info.add_saved_register("lr", frame.read_register("lr_" + bank))
        return info


register_unwinder(None, ExceptionFrameUnwinder(), replace=True)


def flush_registers_after_monitor():
    gdb.execute("maintenance flush register-cache", to_string=True)


gdb.execute("define hookpost-monitor\npython flush_registers_after_monitor()\nend")
