# std::uint32_t blockhostBenchCalls(const BenchLoop* loop)   (cdecl)
# Calls loop->calculate(in, out, user) loop->cycles times, the inputs of
# call i at in + 10 * stride * (i % sets), and returns the calls it made.
# Offsets are those of struct BenchLoop, asserted in bench_loop.h.
        .text
        .globl  _blockhostBenchCalls
_blockhostBenchCalls:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $8, %esp
        movl    28(%esp), %ebp          # the loop's parameters
        movl    16(%ebp), %eax          # the step between input sets: 10 * stride bytes
        leal    (%eax,%eax,4), %eax
        addl    %eax, %eax
        movl    %eax, (%esp)
        movl    12(%ebp), %ebx          # the inputs of the next call
        xorl    %esi, %esi              # the calls made
        xorl    %edi, %edi              # the set of the next call
        jmp     3f
2:      movl    %ebx, %eax
        movl    24(%ebp), %edx
        movl    28(%ebp), %ecx
        call    *8(%ebp)
        # Where each measured call returns to: a parent that watches a
        # long repeat sees each call end here.
        .globl  _blockhostBenchReturned
_blockhostBenchReturned:
        incl    %esi
        incl    %edi
        addl    (%esp), %ebx
        cmpl    20(%ebp), %edi
        jb      3f
        xorl    %edi, %edi
        movl    12(%ebp), %ebx
3:      cmpl    4(%ebp), %esi
        jb      2b
        movl    %esi, %eax
        addl    $8, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
