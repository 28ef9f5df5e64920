# void callWithRegisters(RegisterCall* call)   (cdecl)
# Offsets are those of struct RegisterCall, asserted in register_call.h.
        .text
        .globl  _callWithRegisters
_callWithRegisters:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movl    %eax, current_call
        movl    %esp, saved_esp
        fnstenv caller_fpu              # the caller's own environment, restored at the end
        fldenv  caller_fpu

        movl    (%eax), %ecx
        movl    %ecx, call_target
        # ESP mod 16 at the call instruction is the requested value.
        andl    $-16, %esp
        subl    $256, %esp
        addl    32(%eax), %esp
        # Canaries in the 16 words above the return address, from the EBX value.
        movl    16(%eax), %ecx
        xorl    $0xCA11CA11, %ecx
        xorl    %edx, %edx
1:      movl    %ecx, (%esp,%edx,4)
        addl    $0x01010101, %ecx
        incl    %edx
        cmpl    $16, %edx
        jb      1b

        fninit
        fldcw   36(%eax)
        movzwl  38(%eax), %ecx          # exception flags the caller already has
        testl   %ecx, %ecx
        jz      2f
        fnstenv 68(%eax)
        orw     %cx, 72(%eax)
        fldenv  68(%eax)
2:      fnstenv 68(%eax)
        fldenv  68(%eax)                # FNSTENV masked the exceptions: put them back
        movl    %esp, 60(%eax)
        cmpl    $0, 132(%eax)
        je      3f
        stmxcsr 124(%eax)
3:

        movl    16(%eax), %ebx
        movl    20(%eax), %esi
        movl    24(%eax), %edi
        movl    28(%eax), %ebp
        movl    8(%eax), %edx
        movl    12(%eax), %ecx
        movl    4(%eax), %eax
        call    *call_target
        # Where every call through the thunk returns to: a parent that
        # watches a long batch of calls sees each call end here.
        .globl  _blockhostCallReturned
_blockhostCallReturned:
        movl    %eax, result_eax
        movl    current_call, %eax
        movl    %ebx, 44(%eax)
        movl    %esi, 48(%eax)
        movl    %edi, 52(%eax)
        movl    %ebp, 56(%eax)
        movl    %esp, 64(%eax)
        movl    result_eax, %ebx
        movl    %ebx, 40(%eax)
        fnstenv 96(%eax)                # no-wait: a pending exception shows in the status word
        cmpl    $0, 132(%eax)
        je      4f
        stmxcsr 128(%eax)
4:
        # Back to the ESP of the call, whatever the callee did to it; the
        # flags go into the return address's slot, below the canaries.
        movl    60(%eax), %esp
        pushfl
        popl    136(%eax)
        cld
        movl    16(%eax), %ecx
        xorl    $0xCA11CA11, %ecx
        xorl    %edx, %edx
5:      cmpl    %ecx, (%esp,%edx,4)
        jne     6f
        addl    $0x01010101, %ecx
        incl    %edx
        cmpl    $16, %edx
        jb      5b
6:      movl    %edx, 140(%eax)

        fldenv  caller_fpu
        movl    saved_esp, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

        .bss
        .align  4
current_call:   .space 4
saved_esp:      .space 4
call_target:    .space 4
result_eax:     .space 4
caller_fpu:     .space 28
